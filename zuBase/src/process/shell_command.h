// shell_command.h: building a command line for the shell in a fixed buffer. Text that does not
// fit is never cut: the line is marked as failed and must not be run. File names and URLs go in
// as one shell word inside single quotes, every single quote written as '\'' , so no byte they
// hold (blank, quote, semicolon, $, backquote, newline, any non-UTF-8 byte) reaches the shell as
// syntax.
#ifndef ZU_SHELL_COMMAND_H
#define ZU_SHELL_COMMAND_H

#include <cstddef>

namespace zu_detail {

class CommandLine {
public:
    // buf holds size bytes, the terminator included; size must be at least 1.
    CommandLine(char *buf, size_t size);
    void append(const char *text);
    void append(const char *text, size_t n);
    void appendChar(char c);
    // text as one single-quoted shell word.
    void appendShellWord(const char *text);
    // prefix, text and suffix together as one single-quoted shell word.
    void appendShellWord(const char *prefix, const char *text, const char *suffix);
    // Everything fitted (with the terminator).
    bool ok() const { return ok_; }
    const char *text() const { return buf_; }

private:
    void appendQuotedBody(const char *text);
    char *buf_;
    size_t size_;
    size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace zu_detail

#endif  // ZU_SHELL_COMMAND_H
