// The system-log layer and the console rule: the one place where zuBase text leaves the process.
// On Android it is the platform log; elsewhere each record becomes one write to standard error.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "android_build.h"
#include "zuInternal.h"

#if ZU_ANDROID_BUILD
// The platform log's two calls (its log library); the test build of the Android branches links
// stand-ins of its own.
extern "C" int __android_log_write(int prio, const char *tag, const char *text);
extern "C" int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap);
#endif

namespace zu_detail {
namespace {

#if !ZU_ANDROID_BUILD
char priorityLetter(int priority) {
    switch (priority) {
    case 2: return 'V';
    case 3: return 'D';
    case 4: return 'I';
    case 5: return 'W';
    case 6: return 'E';
    case 7: return 'F';
    case 8: return 'S';
    default: return '?';
    }
}

// Writes the whole record with as few write() calls as the kernel allows (one, for records of
// ordinary size), so that records from several threads do not interleave.
void writeRecord(const std::string &record) {
    const char *p = record.data();
    size_t left = record.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}
#endif

}  // namespace

void logWrite(int priority, const char *tag, const char *text) {
    if (tag == nullptr) tag = "";
    if (text == nullptr) text = "";
#if ZU_ANDROID_BUILD
    (void)__android_log_write(priority, tag, text);
#else
    std::string record;
    const size_t len = std::strlen(text);
    record.reserve(std::strlen(tag) + len + 5);
    record += priorityLetter(priority);
    record += '/';
    record += tag;
    record += ": ";
    record.append(text, len);
    if (len == 0 || text[len - 1] != '\n') record += '\n';
    writeRecord(record);
#endif
}

int logVPrint(int priority, const char *tag, const char *format, va_list args) {
    if (format == nullptr) return -1;
#if ZU_ANDROID_BUILD
    if (tag == nullptr) tag = "";
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    (void)__android_log_vprint(priority, tag, format, args);
    return n;
#else
    va_list copy;
    va_copy(copy, args);
    char small[1024];
    const int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return n;
    if (static_cast<size_t>(n) < sizeof small) {
        logWrite(priority, tag, small);
        return n;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    logWrite(priority, tag, big.c_str());
    return n;
#endif
}

int consoleVPrintf(FILE *fp, const char *format, va_list args) {
    if (fp == nullptr || format == nullptr) return -1;
    if (fp == stdout || fp == stderr) return logVPrint(fp == stdout ? kLogInfo : kLogWarn, "printf", format, args);
    return vfprintf(fp, format, args);
}

int consolePrintf(FILE *fp, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = consoleVPrintf(fp, format, args);
    va_end(args);
    return n;
}

int consolePuts(FILE *fp, const char *text) {
    if (fp == nullptr || text == nullptr) return -1;
    if (fp == stdout || fp == stderr) {
        logWrite(fp == stdout ? kLogInfo : kLogWarn, "printf", text);
        return static_cast<int>(std::strlen(text));
    }
    return fputs(text, fp) < 0 ? -1 : static_cast<int>(std::strlen(text));
}

}  // namespace zu_detail
