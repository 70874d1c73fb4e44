/* zuBaseMessage.h: standard stream slots, print, warnings, messages, errors and leveled debug
 * output; sleeping, the process id and launching a web browser. Text goes to the installed print
 * function, else to the system log; debug lines always go to the system log. All state is
 * process-wide and unlocked: set it up before threads run. */
#ifndef ZU_BASE_MESSAGE_H
#define ZU_BASE_MESSAGE_H

#include <stdarg.h>
#include <stdio.h>

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* Receives the finished, NUL-terminated text of every print, warning, message and error. */
typedef void (*zuPrintFunc)(const char *text);

/* The stream slots that stand for standard input, output and error; null until zusetstdio.
 * Warnings, messages and error texts are produced only while ZU_STDERR is non-null. */
ZU_API extern FILE *ZU_STDIN;
ZU_API extern FILE *ZU_STDOUT;
ZU_API extern FILE *ZU_STDERR;
ZU_API extern zuPrintFunc zu_print_func;
ZU_API extern int zu_warn_flag;    /* non-zero: warnings silenced */
ZU_API extern int zu_message_flag; /* non-zero: messages silenced */
ZU_API extern int zu_debug_level;  /* a debug line of level L is written when L <= this; -1 at start */

ZU_API void zusetstdio(FILE *in, FILE *out, FILE *err);
ZU_API FILE *zugetstdin(void);
ZU_API FILE *zugetstdout(void);
ZU_API FILE *zugetstderr(void);
/* Exactly vsnprintf. */
ZU_API int zuvsnprintf(char *buf, size_t n, const char *format, va_list args);

ZU_API void zuSetPrintFunc(zuPrintFunc func);
/* Delivers message unchanged (NULL: nothing); fp is ignored. */
ZU_API void zuPrint(const char *message, FILE *fp);
ZU_API void zuSetWarningFlag(int flag); /* non-zero enables warnings */
ZU_API void zuWarning(const char *format, ...) ZU_PRINTF_LIKE(1, 2);
ZU_API void zuSetMessageFlag(int flag); /* non-zero enables messages */
ZU_API void zuMessage(const char *format, ...) ZU_PRINTF_LIKE(1, 2);
/* Prints the error (when ZU_STDERR is set) and ends the program through zuExit(status); returns
 * only when an installed exit function returns. */
ZU_API void zuError(int status, const char *format, ...) ZU_PRINTF_LIKE(2, 3);
/* As zuError with status 1, the text prefixed with "func_name: " when func_name is non-empty. */
ZU_API void zuProgError(const char *func_name, const char *format, ...) ZU_PRINTF_LIKE(2, 3);
ZU_API void zuSetDebugStdout(int flag); /* no effect: debug output always goes to the system log */
ZU_API void zuSetDebugLevel(int level);
ZU_API int zuGetDebugLevel(void);
/* One debug line at `level` under the tag func_name ("-" when null or empty); at most 1023 bytes. */
ZU_API void zuDebug(int level, const char *func_name, const char *format, ...) ZU_PRINTF_LIKE(3, 4);

/* ---- Sleeping, process id and the web browser ---- */

/* Sleep the calling thread; a negative or zero time returns at once. */
ZU_API void zuSleep(int sec);
ZU_API void zuMSleep(int msec);
ZU_API long zuGetProcessId(void);
/* Opens base_url (with local_path ZU_TRUE: the exact name of a local file) in a browser, with
 * "/" and sub_url appended when sub_url is non-empty (one trailing '/' of the URL dropped first).
 * First the command line in the environment variable ZU_BROWSER, its first "%s" replaced by the
 * URL, run in the background; then firefox, mozilla and kfmclient looked for in /bin, /usr/bin,
 * /usr/X11R6/bin, /usr/local/bin and ~/bin, local files prefixed "file://" ("file:" for
 * kfmclient). The URL reaches the shell as one single-quoted word. ZU_TRUE when a launch command
 * returned status 0; a URL of more than 2082 bytes or a command line beyond its buffer (2302
 * bytes, 2558 for the remote form) is not run. */
ZU_API zuBool zuExecBrowser(const char *base_url, const char *sub_url, zuBool local_path);

ZU_END_DECLS

#endif /* ZU_BASE_MESSAGE_H */
