// The field parser behind every column and CSV reader, from a stream or a string, and iteration
// over the fields of a string. Counting rows and columns of named files lives in column_count.cpp.
#include <cstdio>
#include <cstring>

#include "zuBase.h"
#include "zuFile.h"
#include "text_scan.h"

namespace {

using zu_detail::text::isTrailByte;
using zu_detail::text::kNone;
using zu_detail::text::takeLfAfterCr;

constexpr int kDefaultSize = 192;
constexpr int kEnd = -2;  // end of the source (NUL of the string or end of file)

// One character source: the string (by index) or the stream.
class Source {
public:
    Source(const char *line, FILE *fp) : line_(line), fp_(fp) {}
    // The next character, or kEnd; index() is then its position in the string.
    int next() {
        if (line_ != nullptr) {
            index_ = pos_;
            const int c = static_cast<unsigned char>(line_[pos_]);
            if (c == '\0') return kEnd;
            ++pos_;
            return c;
        }
        index_ = pos_++;
        const int c = std::getc(fp_);
        return c == EOF ? kEnd : c;
    }
    // After a CR: takes the LF of a CR LF pair.
    void takeLfAfterCr() {
        if (line_ != nullptr) {
            if (line_[pos_] == '\n') ++pos_;
        } else {
            zu_detail::text::takeLfAfterCr(fp_);
        }
    }
    // Skips the rest of a physical line, its end included; false when the source ended first.
    bool skipLine() {
        for (;;) {
            const int c = next();
            if (c == kEnd) return false;
            if (c == '\n') return true;
            if (c == '\r') {
                takeLfAfterCr();
                return true;
            }
        }
    }
    int index() const { return index_; }
    // Whether the current character is the last one of the string.
    bool atLastOfString() const { return line_ != nullptr && line_[pos_] == '\0'; }

private:
    const char *line_;
    FILE *fp_;
    int pos_ = 0;
    int index_ = 0;
};

bool isSeparator(int c, const char *delim) {
    if (delim == nullptr) return c == ' ' || c == '\t';
    return c != '\0' && std::strchr(delim, c) != nullptr;
}

}  // namespace

extern "C" {

int _zuGetNColumn(char *buf, int size, int col, int *offset, const char *delim, const char *line, FILE *fp) {
    if (line == nullptr && fp == nullptr) return -1;
    if (buf == nullptr || size < 1) return -1;
    buf[0] = '\0';
    if (col < 0) return -1;

    Source src(line, fp);
    int ncol = 0;
    int nchar = 0;
    bool empty_mark = false;  // the field exists through an empty quote and holds nothing yet
    int prev = kNone;
    int quote = 0;
    const auto setOffset = [&]() {
        if (offset != nullptr) *offset = src.atLastOfString() ? src.index() + 1 : src.index() + 2;
    };

    for (;;) {
        const int c = src.next();
        if (c == kEnd) break;
        const bool trail = isTrailByte(prev, c);
        const bool escaped = prev == '\\' && !trail;

        if (c == '#' && !escaped && quote == 0) {
            const bool more = src.skipLine();
            prev = kNone;
            if (ncol > 0 || !more) break;
            continue;
        }
        if (quote == 0) {
            if (c == '\n' || c == '\r') {
                if (c == '\r') src.takeLfAfterCr();
                if (escaped) {  // continuation
                    prev = kNone;
                    continue;
                }
                if (ncol > 0 || nchar > 0) break;
                prev = kNone;
                continue;
            }
            if (isSeparator(c, delim) && !escaped) {
                if (nchar > 0) {
                    if (ncol == col) buf[nchar < size ? nchar : size - 1] = '\0';
                    ++ncol;
                    nchar = 0;
                    empty_mark = false;
                }
                prev = c;
                continue;
            }
        }
        if (c == '\\' && !escaped && !trail) {
            prev = c;
            continue;
        }
        if (!escaped && !trail && quote != 0 && c == quote) {
            zuDebug(60, "_zuGetNColumn", "quotation %c finished\n", c);
            quote = 0;
            if (nchar == 0) {
                nchar = 1;
                empty_mark = true;
            }
            if (ncol == col) setOffset();
            prev = c;
            continue;
        }
        if (!escaped && !trail && quote == 0 && (c == '"' || c == '\'')) {
            zuDebug(60, "_zuGetNColumn", "quotation %c started\n", c);
            quote = c;
            prev = c;
            continue;
        }
        if (empty_mark) {
            // Text after an empty quote belongs to the field from its first position on.
            nchar = 0;
            empty_mark = false;
        }
        if (ncol == col) {
            if (nchar < size) {
                buf[nchar] = (escaped && c == 'n') ? '\n' : static_cast<char>(c);
                if (nchar + 1 == size) buf[size - 1] = '\0';
                zuDebug(100, "_zuGetNColumn", "col = %d, nchar = %d, i = %d, c = %c\n", col, nchar,
                        src.index() + 1, c);
            }
            // Characters cut off still move the offset, so that iteration resumes after the field.
            setOffset();
        }
        ++nchar;
        prev = (trail || (escaped && c == '\\')) ? kNone : c;
    }

    if (nchar > 0) {
        if (ncol == col) {
            const int end = nchar < size - 1 ? nchar : size - 1;
            int keep = end;
            const auto isSep = [&](int ch) { return ch != '\0' && isSeparator(ch, delim); };
            while (keep > 1 && isSep(static_cast<unsigned char>(buf[keep - 1]))) --keep;
            if (keep < end && buf[keep - 1] == '\\') ++keep;
            // An empty quoted field holds nothing to keep.
            if (empty_mark) keep = 0;
            buf[keep] = '\0';
        }
        ++ncol;
    }
    return ncol > col ? ncol : -1;
}

int zuFGetNColumn(char *buf, int size, int col, FILE *fp) {
    if (fp == nullptr) return -1;
    return _zuGetNColumn(buf, size, col, nullptr, nullptr, nullptr, fp);
}

int zuFGetColumn(char *buf, int col, FILE *fp) { return zuFGetNColumn(buf, kDefaultSize, col, fp); }

int zuFGetCSVNColumn(char *buf, int size, int col, FILE *fp) {
    if (fp == nullptr) return -1;
    return _zuGetNColumn(buf, size, col, nullptr, ",", nullptr, fp);
}

int zuSGetNColumn(char *buf, int size, int col, const char *line) {
    if (line == nullptr) return -1;
    return _zuGetNColumn(buf, size, col, nullptr, nullptr, line, nullptr);
}

int zuSGetColumn(char *buf, int col, const char *line) { return zuSGetNColumn(buf, kDefaultSize, col, line); }

int zuSGetCSVNColumn(char *buf, int size, int col, const char *line) {
    if (line == nullptr) return -1;
    return _zuGetNColumn(buf, size, col, nullptr, ",", line, nullptr);
}

char *zuSGetNextNColumn(char *buf, int size, const char *line) {
    if (line == nullptr) return nullptr;
    int offset = 0;
    const int ncol = _zuGetNColumn(buf, size, 0, &offset, nullptr, line, nullptr);
    if (ncol >= 1 && offset <= static_cast<int>(std::strlen(line))) return const_cast<char *>(line + offset);
    return nullptr;
}

char *zuSGetNextCSVNColumn(char *buf, int size, const char *line) {
    if (line == nullptr) return nullptr;
    int offset = 0;
    const int ncol = _zuGetNColumn(buf, size, 0, &offset, ",", line, nullptr);
    const int len = static_cast<int>(std::strlen(line));
    if (ncol >= 1 && offset <= len) {
        zuDebug(80, "zuSGetNextCSVNColumn", "ncol = %d, offset = %d / %d, line = %s\n", ncol, offset, len, line);
        return const_cast<char *>(line + offset);
    }
    zuDebug(80, "zuSGetNextCSVNColumn", "failed: ncol = %d, offset = %d / %d, line = %s\n", ncol, offset,
            ncol >= 1 ? len : 0, line);
    return nullptr;
}

}  // extern "C"
