// Command lines for the shell in fixed buffers; see shell_command.h.
#include "process/shell_command.h"

#include <cstring>

namespace zu_detail {

// Appends text to a caller-owned buffer until something does not fit; from then on the line stays
// empty and later appends do nothing, so callers can test ok() once at the end.
CommandLine::CommandLine(char *buf, size_t size) : buf_(buf), size_(size) {
    if (size_ > 0) buf_[0] = '\0';
    else ok_ = false;
}

void CommandLine::append(const char *text, size_t n) {
    if (!ok_) return;
    // used_ stays at or below size_ - 1, so the subtraction cannot wrap. With size_ 8 and used_ 5,
    // two more bytes fit beside the terminator.
    if (n > size_ - 1 - used_) {
        ok_ = false;
        buf_[0] = '\0';  // never leave a cut line behind
        return;
    }
    std::memcpy(buf_ + used_, text, n);
    used_ += n;
    buf_[used_] = '\0';
}

void CommandLine::append(const char *text) { append(text, std::strlen(text)); }

void CommandLine::appendChar(char c) { append(&c, 1); }

void CommandLine::appendQuotedBody(const char *text) {
    // Testing ok_ ends the walk once a piece has failed.
    for (const char *p = text; *p != '\0' && ok_;) {
        const char *quote = std::strchr(p, '\'');
        const size_t n = quote != nullptr ? static_cast<size_t>(quote - p) : std::strlen(p);
        append(p, n);
        if (quote == nullptr) break;
        append("'\\''");  // close, escaped quote, reopen
        p = quote + 1;
    }
}

void CommandLine::appendShellWord(const char *text) { appendShellWord("", text, ""); }

void CommandLine::appendShellWord(const char *prefix, const char *text, const char *suffix) {
    appendChar('\'');
    appendQuotedBody(prefix);
    appendQuotedBody(text);
    appendQuotedBody(suffix);
    appendChar('\'');
}

}  // namespace zu_detail
