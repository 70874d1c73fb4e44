// zuInternal.h: what the zuBase sources share among themselves and never export.
// The system-log layer, the console rule and the exit seam of the setup files live here.
#ifndef ZU_INTERNAL_H
#define ZU_INTERNAL_H

#include <cstdarg>
#include <cstdio>

#include "zuDefs.h"

namespace zu_detail {

// Priorities of the system log (the values of the Android log).
enum LogPriority { kLogVerbose = 2, kLogDebug = 3, kLogInfo = 4, kLogWarn = 5, kLogError = 6, kLogFatal = 7 };

// One call, one record: the text is passed unchanged under `tag`. On Android this is the system
// log; elsewhere the record goes to standard error as "P/TAG: TEXT" (line feed added only when
// TEXT lacks one). Failures of the log are ignored.
void logWrite(int priority, const char *tag, const char *text);
// The formatted form returns the length of the formatted text (negative on a format error).
int logVPrint(int priority, const char *tag, const char *format, va_list args);

// The console rule for text a function prints to a stream: the process's standard output becomes
// one log record of priority INFO under the tag "printf", standard error one of priority WARN,
// and any other stream is written normally. One call, one record. Returns what fprintf would
// (the byte count), or a negative value on a write error of a real stream.
int consolePrintf(FILE *fp, const char *format, ...) ZU_PRINTF_LIKE(2, 3);
int consoleVPrintf(FILE *fp, const char *format, va_list args);
// Unformatted text through the same rule.
int consolePuts(FILE *fp, const char *text);

// The exit seam: zuExit(0) calls saveGlobalSetupAtExit(), then releaseGlobalSetupName() for every
// status. The setup-file code defines both.
void saveGlobalSetupAtExit();
void releaseGlobalSetupName();

}  // namespace zu_detail

#endif  // ZU_INTERNAL_H
