// text_scan.h: the lexical pieces the text readers share (line ends, trail bytes, "no previous
// character"). Private to zuBase/src/text; exports nothing.
#ifndef ZU_TEXT_SCAN_H
#define ZU_TEXT_SCAN_H

#include <cstdio>

#include "zuString.h"  // zuIsMBTailCandidate

namespace zu_detail {
namespace text {

// The previous character after a multibyte trail byte, a line end or an escaped backslash: it
// never escapes what follows it.
constexpr int kNone = -1;

// A byte that continues a multibyte character never escapes and is never escaped.
inline bool isTrailByte(int prev, int c) { return c >= 0 && zuIsMBTailCandidate(prev, c) != 0; }

inline bool isBlank(int c) { return c == ' ' || c == '\t'; }

// After a CR has been read from fp: takes the LF of a CR LF pair, or puts the next character back
// so that it starts the next physical line.
inline void takeLfAfterCr(FILE *fp) {
    const int next = std::getc(fp);
    if (next != '\n' && next != EOF) std::ungetc(next, fp);
}

// After a CR at s[i]: the index just past the line end (CR LF counts as one).
inline int pastLineEnd(const char *s, int i) { return (s[i] == '\r' && s[i + 1] == '\n') ? i + 2 : i + 1; }

}  // namespace text
}  // namespace zu_detail

#endif  // ZU_TEXT_SCAN_H
