// Reading logical lines (comments, quotes, escapes, continuations) and raw lines from streams and
// strings. Escapes are kept as written here; resolving them is the column and setup scanners' job.
#include <cstdio>

#include "zuBase.h"
#include "zuFile.h"
#include "text_scan.h"

namespace {

using zu_detail::text::isTrailByte;
using zu_detail::text::kNone;
using zu_detail::text::takeLfAfterCr;

constexpr int kDefaultSize = 192;

// Skips the rest of a physical line after a comment start. False when end of file came first.
bool skipComment(FILE *fp) {
    for (;;) {
        const int c = std::getc(fp);
        if (c == EOF) return false;
        if (c == '\n') return true;
        if (c == '\r') {
            takeLfAfterCr(fp);
            return true;
        }
    }
}

}  // namespace

extern "C" {

int zuFGetNLine(char *buf, int size, FILE *fp) {
    if (buf == nullptr || size < 1) return -1;
    buf[0] = '\0';
    if (fp == nullptr) return -1;

    int pos = 0;
    int prev = kNone;
    int quote = 0;        // the open quote character, 0 when none
    int token_len = 0;    // characters of the token in progress
    int closed = 0;       // tokens closed by a blank or tab
    bool at_eof = false;

    for (;;) {
        if (pos >= size) {
            // Full: the last stored character gives way to the terminator; the rest of the
            // physical line stays in the stream for the next call.
            pos = size - 1;
            break;
        }
        const int c = std::getc(fp);
        if (c == EOF) {
            at_eof = true;
            break;
        }
        const bool trail = isTrailByte(prev, c);
        const bool escaped = prev == '\\' && !trail;

        if (c == '#' && !escaped && quote == 0) {
            if (!skipComment(fp)) {
                at_eof = true;
                break;
            }
            prev = kNone;
            if (closed > 0) break;
            continue;  // a comment-only line does not count
        }
        if (c == '\r' || (c == '\n' && quote == 0)) {
            if (c == '\r') takeLfAfterCr(fp);
            if (escaped) {
                --pos;  // continuation: the backslash goes, nothing takes its place
                prev = kNone;
                continue;
            }
            if (closed > 0 || token_len > 0) break;
            closed = 0;  // an empty or blank line: blanks already stored stay in buf
            token_len = 0;
            prev = kNone;
            continue;
        }
        if (c == '\t' || (c == ' ' && quote == 0)) {
            buf[pos++] = static_cast<char>(c);
            if (token_len > 0) {
                ++closed;
                token_len = 0;
            }
        } else {
            if (!escaped && !trail) {
                if (quote != 0 && c == quote) {
                    zuDebug(60, "zuFGetNLine", "quotation %c finished\n", c);
                    quote = 0;
                } else if (quote == 0 && (c == '"' || c == '\'')) {
                    zuDebug(60, "zuFGetNLine", "quotation %c started\n", c);
                    quote = c;
                }
            }
            buf[pos++] = static_cast<char>(c);
            ++token_len;
        }
        // An escaped backslash escapes nothing after it, so that a text ending in a backslash
        // (written by zuFPutLine as two) does not swallow the following line end.
        if (trail || (escaped && c == '\\'))
            prev = kNone;
        else
            prev = c;
    }
    buf[pos] = '\0';
    return (at_eof && pos == 0) ? -1 : pos;
}

int zuFGetLine(char *buf, FILE *fp) { return zuFGetNLine(buf, kDefaultSize, fp); }

int zuGetNLine(char *buf, int size) { return zuFGetNLine(buf, size, zugetstdin()); }

int zuGetLine(char *buf) { return zuGetNLine(buf, kDefaultSize); }

char *zuFGetNString(char *buf, int size, FILE *fp) {
    if (fp == nullptr || buf == nullptr || size < 1) return nullptr;
    int pos = 0;
    int prev = kNone;
    for (;;) {
        if (pos >= size) {
            zuDebug(80, "zuFGetNString", "exceed size: pos = %d / %d\n", pos, size);
            pos = size - 1;
            buf[pos] = '\0';
            zuDebug(100, "zuFGetNString", "done: pos = %d / %d, buf = %s\n", pos, size, buf);
            return buf;
        }
        const int c = std::getc(fp);
        if (c == EOF) {
            buf[pos] = '\0';
            if (pos >= 1) {
                zuDebug(80, "zuFGetNString", "EOF found: pos = %d / %d\n", pos, size);
                return buf;
            }
            zuDebug(80, "zuFGetNString", "no data: pos = %d / %d\n", pos, size);
            return nullptr;
        }
        if (c == '\n' || c == '\r') {
            if (c == '\r') takeLfAfterCr(fp);
            if (prev == '\\') {
                --pos;
                prev = kNone;
                continue;
            }
            zuDebug(80, "zuFGetNString", "new line found: pos = %d / %d\n", pos, size);
            buf[pos] = '\0';
            zuDebug(100, "zuFGetNString", "done: pos = %d / %d, buf = %s\n", pos, size, buf);
            return buf;
        }
        buf[pos++] = static_cast<char>(c);
        prev = isTrailByte(prev, c) ? kNone : c;
    }
}

char *zuGetNString(char *buf, int size) { return zuFGetNString(buf, size, zugetstdin()); }

char *zuSGetNString(char *buf, int size, const char *string) {
    if (string == nullptr || string[0] == '\0' || buf == nullptr || size < 1) return nullptr;
    int pos = 0;
    int prev = kNone;
    int i = 0;
    for (;;) {
        if (pos >= size) {
            // The character stored last is lost; the rest begins after it.
            buf[size - 1] = '\0';
            return const_cast<char *>(string + i);
        }
        const int c = static_cast<unsigned char>(string[i]);
        if (c == '\0') {
            buf[pos] = '\0';
            return pos > 0 ? const_cast<char *>(string + i) : nullptr;
        }
        if (c == '\n' || c == '\r') {
            i = zu_detail::text::pastLineEnd(string, i);
            if (prev == '\\') {
                --pos;
                prev = kNone;
                continue;
            }
            buf[pos] = '\0';
            return const_cast<char *>(string + i);
        }
        ++i;
        buf[pos++] = static_cast<char>(c);
        prev = isTrailByte(prev, c) ? kNone : c;
    }
}

}  // extern "C"
