/* zuOption.h: option records and values, command-line parsing, help and manual output, setup files, exit callbacks. */
#ifndef ZU_OPTION_H
#define ZU_OPTION_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* ---- Option records and values ---------------------------------------------------------- */

/* Low 8 bits: the base code that selects storage and conversion. High 8 bits: flag bits carried
 * along and compared only by zuEqType's mask test. */
typedef unsigned short zuOptionType;

#define ZU_TYPE_BOOLEAN 1    /* value -> zuBool; T..., "1", "ON", "On" are true; takes no argument */
#define ZU_TYPE_STRING 2     /* value -> char * holding a heap string owned by the option set */
#define ZU_TYPE_INT 3        /* value -> int (atoi) */
#define ZU_TYPE_SHORT 4      /* value -> short (atoi, stored in 16 bits) */
#define ZU_TYPE_LONG 5       /* value -> long (atol) */
#define ZU_TYPE_FLOAT 6      /* value -> float (atof) */
#define ZU_TYPE_DOUBLE 7     /* value -> double (atof) */
#define ZU_TYPE_CHAR 8       /* value -> char (first character) */
#define ZU_TYPE_STRING_A 9   /* value -> a char array of at least 192 bytes */
#define ZU_TYPE_LONG_ALIAS 10 /* as ZU_TYPE_LONG */

/* One option descriptor. The program owns the record and every string in it. */
typedef struct _zuOption {
    const char *flag;      /* command-line flag, e.g. "-level"; none: left out of help */
    const char *subflag;   /* alternative flag, or NULL */
    const char *desc;      /* one-line description for help; none: not printed */
    const char *label;     /* '|'-separated fields; field 0 is the setup-file key; may be NULL */
    zuOptionType type;
    void *value;           /* the program's variable; NULL: values accepted but not stored */
    const char *def_value; /* default as text (may be a choice list "a|@b|c"), or NULL */
} zuOption;

/* An option set: a table plus the state of one parse. Created and freed only by this library. */
typedef struct _zuOptionsRec {
    char *progname;           /* base name of argv[0], owned by the set */
    int section;              /* manual section (1) */
    int num_option;           /* records in options */
    zuOption *options;        /* the option table */
    zuBool option_allocated;  /* ZU_TRUE when options is the set's own copy */
    int num_file;             /* file arguments the program expects */
    const char **labels;      /* the program's labels for them (not owned) */
    char **files;             /* file arguments collected, heap strings owned by the set */
    zuBool *changes;          /* per option: ZU_TRUE when the command line names it */
    int argc;                 /* index of the next argument to process (1) */
    int filec;                /* file arguments collected */
    int file_index;           /* next file zuGetFile returns */
    zuBool ignore_unknown;    /* ZU_TRUE: unknown "-..." arguments are skipped */
    int file_capacity;        /* entries allocated in files (kept by the library) */
} zuOptionsRec, *zuOptions;

/* The current option set: the first set _zuGetOptions creates; NULL until then and after it is
 * freed. Help output, usage errors and the global setup file work on it. */
ZU_API extern zuOptions zu_options;

/* A new set over the caller's table itself (which must outlive it); no defaults applied. */
ZU_API zuOptions zuAllocOptions(int num_option, zuOption *option_list);
/* A new set over its own shallow copy of the num_option records; no defaults applied. */
ZU_API zuOptions zuCopyOptions(int num_option, zuOption *option_list);
/* As zuCopyOptions, then every option receives its default value. */
ZU_API zuOptions zuInitOptions(int num_option, zuOption *option_list);
/* Frees the set (NULL: nothing); with free_values also the strings of its ZU_TYPE_STRING
 * options, whose variables become NULL. Freeing zu_options resets it and drops its exit callback. */
ZU_API void _zuFreeOptionsAndValues(zuOptions options, zuBool free_values);
/* _zuFreeOptionsAndValues without freeing the string values. */
ZU_API void _zuFreeOptions(zuOptions options);
/* _zuFreeOptionsAndValues with the string values; the form registered as an exit callback. */
ZU_API void _zuFreeOptionsOnExit(zuOptions options);
/* num_option, or -1 for a NULL set. */
ZU_API int zuGetNumOption(zuOptions options);
/* The option table, or NULL for a NULL set. */
ZU_API zuOption *zuGetOptionList(zuOptions options);
/* Stores flag in ignore_unknown (NULL set: nothing). */
ZU_API void zuIgnoreUnknownOption(zuOptions options, zuBool flag);
/* Stores the manual section (NULL set: nothing). */
ZU_API void zuSetSection(zuOptions options, int section);
/* type2 with base code 0 is a mask: true when a high-byte flag bit is shared. Otherwise true when
 * the base codes are equal, except that base code 10 in type1 equals only base code 5 in type2. */
ZU_API zuBool zuEqType(zuOptionType type1, zuOptionType type2);
/* Converts value (the '@'-marked or first alternative of a choice list, at most 191 characters)
 * into the option's variable, freeing a previous ZU_TYPE_STRING value. Returns the arguments the
 * value occupies beyond the flag: 0 for booleans, 1 otherwise; -1 for a NULL option, a NULL or
 * empty value (string variables are then cleared) or an unknown type (with a warning). */
ZU_API int zuConvertOptionValue(zuOption *option, const char *value);
/* New string: alternative `index` of a choice list ('@' dropped), or for a negative index the
 * '@'-marked one (else the first); NULL for a NULL or empty list or a missing alternative.
 * The caller frees it with _xzuFree. */
ZU_API char *xzuCutOptionValue(const char *value, int index);
/* New string: field `index` of the option's '|'-separated label (at most 191 characters); a label
 * without '|' also answers index 1 with itself. NULL for a NULL option, a negative index, a NULL
 * or empty label, or a missing field. The caller frees it with _xzuFree. */
ZU_API char *xzuGetOptionLabel(zuOption *option, int index);
/* Writes the option's value as text into buf (cut to buf_size-1 bytes): booleans as True/False,
 * floats and doubles with "%f" less trailing zeros (one decimal kept). ZU_FALSE when the option
 * or buf is NULL, buf_size < 1, the option has no variable or its type is unknown (warning). */
ZU_API zuBool zuGetOptionValueString(zuOption *option, char *buf, int buf_size);

/* ---- Setup files ------------------------------------------------------------------------ */
/* A setup file holds one option per line: the option's key (field 0 of its label), blanks, the
 * value; '#' comments, backslash escapes and continuations as for text lines (zuFGetNLine,
 * zuSScanSetup). Lines are read up to 511 characters; a longer line keeps its first 511 and the
 * rest of it is dropped. */

/* The global setup file (a heap string), or NULL: read by _zuGetOptions, written by zuExit(0). */
ZU_API extern char *zu_setup_file;

/* Names the global setup file: an absolute name (or one ending in '/') as it stands, any other
 * name by its base name in the application directory. NULL or "": no global setup file. */
ZU_API void zuSetSetup(const char *filename);
/* ZU_TRUE when filename has the base name of the global setup file. */
ZU_API zuBool zuIsGlobalSetup(const char *filename);
/* Lays the values of the file over the set, skipping unknown keys, empty values and options the
 * command line names; a name with the global file's base name reads the global file. ZU_FALSE for
 * a NULL or empty name, a NULL set or a file that cannot be opened (the set is then unchanged). */
ZU_API zuBool zuReadSetup(const char *filename, zuOptions options);
/* Writes every option that has a label, in table order, so that zuReadSetup gives the values
 * back. A regular file is written as a new file beside it that replaces it only when complete, so
 * a failed write leaves the previous file as it was. ZU_FALSE for a NULL or empty name, a NULL
 * set, a file that cannot be opened ("Can't open setup file: %s\n" through zuMessage) or a failed
 * write. */
ZU_API zuBool zuWriteSetup(const char *filename, zuOptions options);
/* zuWriteSetup of zu_options into zu_setup_file. */
ZU_API zuBool zuWriteGlobalSetup(void);

/* ---- Command-line parsing ----------------------------------------------------------------- */
/* Values come from the table's defaults, then the global setup file, then the command line; an
 * option the command line names anywhere is skipped when the setup file is read. A flag matches
 * an option by its flag or subflag; "+name" also matches a plain boolean (type exactly 1) whose
 * flag is "-name". Usage errors print a message and the usage and end the program through
 * zuExit(1); when an installed exit function returns instead, the functions return. */

/* Creates the program's set over option_list (not copied: it must outlive the set), applies the
 * defaults, marks the options that argv names and reads the global setup file over them. The
 * first set made this way becomes zu_options and is freed, with its string values, at exit.
 * num_file 1 with an empty first label means no file. The command line itself is not applied. */
ZU_API zuOptions _zuGetOptions(int argc, char **argv, int num_option, zuOption *option_list, int num_file,
                               const char **labels);
/* Processes the next argument (argc and argv as given to _zuGetOptions): a flag sets its option
 * (a boolean is inverted by "-flag"; "+flag" keeps ZU_TRUE and turns anything else ZU_FALSE), any
 * other argument is collected as a file by its exact name ("-" as it stands). Returns that
 * argument, or NULL when none is left (or the set was freed by the exit steps of a usage error).
 * An unknown "-..." argument is a usage error unless the set ignores unknown options; so is a
 * missing or empty value. When the help flag is set afterwards the help is printed. */
ZU_API char *zuGetOptionValue(int argc, char **argv, zuOptions options);
/* zuGetOptionValue until it returns NULL. */
ZU_API void zuGetOptionsValue(int argc, char **argv, zuOptions options);
/* Applies the flags of an argument list (from argv[0] on) to an existing set, silently: no files
 * are collected and nothing is reported. */
ZU_API void zuUpdateOptionsValue(int argc, char **argv, zuOptions options);
/* The next collected file argument (owned by the set), or NULL when none is left. */
ZU_API const char *zuGetFile(zuOptions options);
/* Reports "Not enough files." or "Too many files." as a usage error when the number of file
 * arguments differs from num_file. */
ZU_API void zuCheckNumFile(zuOptions options);
/* Reports a usage error (at most 191 characters, after "progname: ") and the usage, then
 * zuExit(1). */
ZU_API void zuPrintError(const char *format, ...) ZU_PRINTF_LIKE(1, 2);

/* ---- Exit callbacks and program exit ------------------------------------------------------ */

typedef void (*zuExitCallbackFunc)(void *data);
typedef void (*zuExitFunc)(int status);

typedef struct _zuExitCallbackList {
    int num_callback_buffer;        /* capacity of both arrays, in entries */
    int num_callback;               /* entries in use, emptied ones included */
    zuExitCallbackFunc *callbacks;  /* in order of registration; an emptied entry is NULL */
    void **call_data_list;          /* the data pointer of each entry */
} zuExitCallbackListRec, *zuExitCallbackList;

ZU_API extern zuExitCallbackList zu_exit_callback_list; /* NULL until the first registration */
ZU_API extern zuExitFunc zu_exit_func;                  /* NULL: the C library's exit */

/* Appends (callback, data); ZU_FALSE only for a NULL callback. */
ZU_API zuBool zuAddExitCallback(zuExitCallbackFunc callback, void *data);
/* Empties the first entry holding this very pair; ZU_FALSE when there is none. */
ZU_API zuBool zuRemoveExitCallback(zuExitCallbackFunc callback, void *data);
/* Runs the callbacks from the last to the first and discards the list; always ZU_TRUE. */
ZU_API zuBool zuEmitExitCallback(void);
/* Installs func in place of exit (NULL restores exit); always ZU_TRUE. */
ZU_API zuBool zuSetExitFunc(zuExitFunc func);
/* Saves the global setup file when status is 0, runs the exit callbacks, then calls the exit
 * function (and returns when it returns) or exit(status). */
ZU_API void zuExit(int status);

/* ---- Help, usage and manual output ------------------------------------------------------- */
/* The help stream is the standard-output slot (zugetstdout): while it is NULL or the process's
 * standard output each print is one system-log record of priority INFO under the tag "printf",
 * standard error gives priority WARN, any other stream is written normally. The manual page
 * always goes to standard output. Process-wide, unlocked state: set it up at program start. */

ZU_API extern char zu_help_message[192]; /* the program's one-line help message; empty at start */
ZU_API extern zuBool *zu_help_flag;      /* the program's help flag variable, or NULL */
ZU_API extern int zu_option_desc_offset; /* width of the flag column of option lines (32) */

/* Stores flag in zu_help_flag and the formatted message (cut at 191 characters). */
ZU_API void zuSetHelpMessage(zuBool *flag, const char *format, ...) ZU_PRINTF_LIKE(2, 3);
/* zu_help_message itself. */
ZU_API const char *zuGetHelpMessage(void);
ZU_API void zuSetOptionDescOffset(int offset);
/* Prints "prog (section)" padded to 24 columns, "- " and the formatted message (cut at 191
 * characters); without a current set just the message. */
ZU_API void zuPrintHelpHeader(const char *format, ...) ZU_PRINTF_LIKE(1, 2);
/* Help header, usage line and option lines; ends the program through zuExit(1). */
ZU_API void zuPrintHelp(const char *format, ...) ZU_PRINTF_LIKE(1, 2);
/* Usage line and option lines; ends the program through zuExit(1). */
ZU_API void zuUsage(void);
/* Prints "usage: prog [options...] <files...>" and "options:" for the current set (nothing
 * without a set or a program name; no "[options...]" and "options:" for a set without options). */
ZU_API void zuPrintUsageHeader(void);
/* Prints the option lines of the current set and a blank line, then ends the program through
 * zuExit(1), with or without a set. */
ZU_API void zuPrintUsage(void);
/* Prints the line of every option; ZU_FALSE for a NULL set. */
ZU_API zuBool zuPrintOptions(zuOptions options);
/* Prints "    <flags> <value name>[<current value>]", padded to zu_option_desc_offset, then ": "
 * and the description. ZU_FALSE, printing nothing, for an option without flag or description. */
ZU_API zuBool zuPrintOption(zuOption *option);
/* Prints the manual page of options in troff markup (NAME, SYNOPSIS, DESCRIPTION when
 * description is non-empty, OPTIONS, AUTHOR when author is non-empty), then ends the program
 * through zuExit(0), which also saves the global setup file. */
ZU_API void zuPrintMan(zuOptions options, const char *description, const char *author);

ZU_END_DECLS

#endif /* ZU_OPTION_H */
