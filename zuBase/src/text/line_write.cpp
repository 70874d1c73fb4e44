// Writing text with the escapes (and, for the string family, the enclosing quotes) that the line
// readers and the setup scanner give back. Writes to a stream or a bounded buffer; reads nothing.
#include <cstdio>
#include <cstring>

#include "zuBase.h"
#include "zuFile.h"
#include "text_scan.h"

namespace {

using zu_detail::text::isTrailByte;
using zu_detail::text::kNone;

// A bounded buffer or a stream, whichever is given; counts what it took.
class Sink {
public:
    Sink(char *line, int size, FILE *fp) : line_(line), size_(size), fp_(fp) {}

    // Writes n (1 or 2) characters; false when they do not fit whole (buffer) or the stream fails.
    bool put(const char *text, int n) {
        if (line_ != nullptr) {
            if (pos_ + n >= size_) return false;
            std::memcpy(line_ + pos_, text, static_cast<size_t>(n));
            pos_ += n;
            return true;
        }
        if (std::fwrite(text, 1, static_cast<size_t>(n), fp_) != static_cast<size_t>(n)) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    // The closing quote of an enclosed text: in a buffer it replaces the last character written
    // when it does not fit after it.
    bool putClosingQuote() {
        if (line_ == nullptr) return put("\"", 1);
        if (pos_ + 2 >= size_) pos_ = size_ - 2;
        line_[pos_++] = '"';
        return true;
    }
    int finish() {
        if (line_ != nullptr) line_[pos_] = '\0';
        return failed_ ? -1 : pos_;
    }
    bool failed() const { return failed_; }

private:
    char *line_;
    int size_;
    FILE *fp_;
    int pos_ = 0;
    bool failed_ = false;
};

// The escaped form shared by zuFPutLine and zuSPutLine.
int putLine(const char *input, Sink &sink) {
    int prev = kNone;
    for (const char *p = input; *p != '\0'; ++p) {
        const int c = static_cast<unsigned char>(*p);
        const char ch = *p;
        bool ok;
        if (c == '\n') {
            ok = sink.put("\\n", 2);
        } else if (c == '"' || c == '#' || c == '\'' || (c == '\\' && !isTrailByte(prev, c))) {
            const char pair[2] = {'\\', ch};
            ok = sink.put(pair, 2);
        } else {
            ok = sink.put(&ch, 1);
        }
        if (!ok) break;
        prev = isTrailByte(prev, c) ? kNone : c;
    }
    return sink.finish();
}

bool alreadyEnclosed(const char *input, size_t len) {
    return len >= 2 && (input[0] == '"' || input[0] == '\'') && input[len - 1] == input[0];
}

// Behind zuFPutString (no buffer) and zuSPutString (no stream).
int putString(const char *input, char *line, int size, FILE *fp) {
    if (input == nullptr || (line == nullptr && fp == nullptr)) return -1;
    if (line != nullptr && size < 1) return -1;
    const size_t len = std::strlen(input);
    const bool enclose = (len == 0 || std::strpbrk(input, " \t") != nullptr) && !alreadyEnclosed(input, len);
    Sink sink(line, size, fp);
    if (enclose) {
        if (line != nullptr && size < 3) {
            line[0] = '\0';
            return 0;
        }
        sink.put("\"", 1);
    }
    int prev = kNone;
    for (const char *p = input; *p != '\0' && !sink.failed(); ++p) {
        const int c = static_cast<unsigned char>(*p);
        const char ch = *p;
        bool ok;
        if (c == '"' || c == '#' || c == '\'' || (c == '\\' && !isTrailByte(prev, c))) {
            zuDebug(80, "_zuPutString", "%c found: prev_c = %c\n", c, prev == kNone ? ' ' : prev);
            const char pair[2] = {'\\', ch};
            ok = sink.put(pair, 2);
        } else {
            ok = sink.put(&ch, 1);
        }
        if (!ok) break;
        prev = isTrailByte(prev, c) ? kNone : c;
    }
    if (enclose && !sink.failed()) sink.putClosingQuote();
    return sink.finish();
}

}  // namespace

extern "C" {

int zuFPutLine(const char *input, FILE *fp) {
    if (input == nullptr || fp == nullptr) return -1;
    Sink sink(nullptr, 0, fp);
    return putLine(input, sink);
}

int zuSPutLine(const char *input, char *line, int size) {
    if (input == nullptr || line == nullptr || size < 1) return -1;
    Sink sink(line, size, nullptr);
    return putLine(input, sink);
}

int zuFPutString(const char *input, FILE *fp) {
    if (fp == nullptr) return -1;
    return putString(input, nullptr, 0, fp);
}

int zuSPutString(const char *input, char *line, int size) {
    if (line == nullptr) return -1;
    return putString(input, line, size, nullptr);
}

}  // extern "C"
