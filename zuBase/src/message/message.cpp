// Stream slots, print function, warnings, messages, errors and debug lines. Formatting happens in
// fixed 1024-byte stack buffers, so text longer than 1023 bytes is cut.
#include <cstdarg>
#include <cstdio>

#include "zuBase.h"
#include "zuInternal.h"
#include "zuOption.h"

extern "C" {

// Sends program texts to one of two places and ends the program on errors. Warnings, messages and
// errors are formatted on the stack and handed to deliver, which picks zu_print_func or the log;
// debug lines go straight to the log. The stream slots are not written to here: a NULL ZU_STDERR
// silences warnings, messages and error texts, so these stay quiet until zusetstdio supplies a
// stream. All settings are plain globals without locking.
FILE *ZU_STDIN = nullptr;
FILE *ZU_STDOUT = nullptr;
FILE *ZU_STDERR = nullptr;
zuPrintFunc zu_print_func = nullptr;
// Stored inverted: 0 means warnings are on, and zuSetWarningFlag(1) stores 0. zu_message_flag
// works the same way.
int zu_warn_flag = 0;
int zu_message_flag = 0;
// At -1 even level 0 debug lines are off; a line appears when its level is at most this value.
int zu_debug_level = -1;

}  // extern "C"

namespace {

constexpr int kTextBufferSize = 1024;

// Delivery of one finished text: the application's print function, else the system log.
void deliver(const char *text) {
    if (zu_print_func != nullptr) {
        zu_print_func(text);
        return;
    }
    zu_detail::logWrite(zu_detail::kLogInfo, "zuPrint", text);
}

void formatInto(char (&buf)[kTextBufferSize], const char *format, va_list args) {
    // Leaves a valid empty text when format is NULL.
    buf[0] = '\0';
    if (format != nullptr) vsnprintf(buf, sizeof buf, format, args);
}

// Formats into the 1024-byte buffer (cut at 1023 bytes) and delivers the text.
void deliverFormatted(const char *format, va_list args) {
    char buf[kTextBufferSize];
    formatInto(buf, format, args);
    deliver(buf);
}

}  // namespace

extern "C" {

// Only the pointers are kept; streams held before are neither flushed nor closed.
void zusetstdio(FILE *in, FILE *out, FILE *err) {
    ZU_STDIN = in;
    ZU_STDOUT = out;
    ZU_STDERR = err;
}

FILE *zugetstdin(void) { return ZU_STDIN; }
FILE *zugetstdout(void) { return ZU_STDOUT; }
FILE *zugetstderr(void) { return ZU_STDERR; }

int zuvsnprintf(char *buf, size_t n, const char *format, va_list args) {
    return vsnprintf(buf, n, format, args);
}

void zuSetPrintFunc(zuPrintFunc func) { zu_print_func = func; }

void zuPrint(const char *message, FILE *fp) {
    (void)fp;
    // Neither the flags nor ZU_STDERR are consulted, and without formatting the text is passed on
    // uncut.
    if (message == nullptr) return;
    deliver(message);
}

void zuSetWarningFlag(int flag) { zu_warn_flag = !flag; }

void zuWarning(const char *format, ...) {
    if (zu_warn_flag != 0 || ZU_STDERR == nullptr) return;
    va_list args;
    va_start(args, format);
    deliverFormatted(format, args);
    va_end(args);
}

void zuSetMessageFlag(int flag) { zu_message_flag = !flag; }

void zuMessage(const char *format, ...) {
    if (zu_message_flag != 0 || ZU_STDERR == nullptr) return;
    va_list args;
    va_start(args, format);
    deliverFormatted(format, args);
    va_end(args);
}

void zuError(int status, const char *format, ...) {
    if (ZU_STDERR != nullptr) {
        va_list args;
        va_start(args, format);
        deliverFormatted(format, args);
        va_end(args);
    }
    // Outside the test on purpose of control flow: a missing error stream drops the text, but
    // zuExit is still called.
    zuExit(status);
}

void zuProgError(const char *func_name, const char *format, ...) {
    if (ZU_STDERR != nullptr) {
        char buf[kTextBufferSize];
        va_list args;
        va_start(args, format);
        formatInto(buf, format, args);
        va_end(args);
        if (func_name != nullptr && func_name[0] != '\0') {
            // A second buffer is needed because snprintf must not read from the buffer it writes.
            // The prefix uses up room: a five-letter name plus ": " takes 7 of 1023 bytes and
            // leaves 1016 for the message.
            char line[kTextBufferSize];
            snprintf(line, sizeof line, "%s: %s", func_name, buf);
            deliver(line);
        } else {
            deliver(buf);
        }
    }
    zuExit(1);
}

void zuSetDebugStdout(int flag) { (void)flag; }

void zuSetDebugLevel(int level) { zu_debug_level = level; }

int zuGetDebugLevel(void) { return zu_debug_level; }

void zuDebug(int level, const char *func_name, const char *format, ...) {
    // Tested before any formatting, so a line that is switched off costs only the call and its
    // arguments.
    if (zu_debug_level < level) return;
    char buf[kTextBufferSize];
    va_list args;
    va_start(args, format);
    formatInto(buf, format, args);
    va_end(args);
    const char *tag = (func_name != nullptr && func_name[0] != '\0') ? func_name : "-";
    zu_detail::logWrite(zu_detail::kLogInfo, tag, buf);
}

}  // extern "C"
