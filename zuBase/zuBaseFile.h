/* zuBaseFile.h: opening files and the standard stream slots by name, seeking, the 8-byte C64
 * position container, stat-based file information, and creating, removing and renaming
 * directories and files, with the current and home directories. No function locks anything. */
#ifndef ZU_BASE_FILE_H
#define ZU_BASE_FILE_H

#include <stdio.h>

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* Opens path with fopen(path, mode), except for names whose base name stands for a stream slot:
 * "-" with a mode starting 'r' and "stdin" give ZU_STDIN, "-" with a mode starting 'w' and
 * "stdout" give ZU_STDOUT (returned as they are, NULL included). A failed fopen warns
 * "Can't open file: <path>" and returns NULL; a NULL or empty path or mode gives NULL. */
ZU_API FILE *zuOpenFile(const char *path, const char *mode);
/* fclose(stream), except that ZU_STDIN and ZU_STDOUT are left open and give 0; a NULL stream
 * (when no slot is NULL) gives EOF. */
ZU_API int zuCloseFile(FILE *stream);
/* fseek and ftell; -1 for a NULL stream. */
ZU_API int zuSeekFile(FILE *stream, long offset, int origin);
ZU_API long zuTellFile(FILE *stream);
/* Seeks to a 64-bit offset on every platform; the result of the seek (0 on success, -1 for a
 * NULL stream). */
ZU_API int zuSeekFile64(FILE *stream, long long offset, int origin);

/* C64 containers: 8 bytes (char[8]) holding a 64-bit signed value in the machine's byte order,
 * or all 8 bytes reversed when swap_endian is non-zero. The `long` view is the first
 * sizeof(long) bytes of the unreversed form: with a 32-bit long it is the low half on a
 * little-endian machine, and arithmetic on it (zuAddC64) loses the carry out of that half. */
/* Seeks with the long view of offset_c64 (-1 when stream or offset_c64 is NULL). A NULL
 * container is read as 0 and never written to. */
ZU_API int zuSeekFileC64(FILE *stream, char *offset_c64, int swap_endian, int origin);
/* Adds value to the long view and stores all 8 bytes back. */
ZU_API void zuAddC64(char *offset_c64, long value, int swap_endian);
ZU_API unsigned long zuC64ToULong(char *value_c64, int swap_endian);
/* Stores value in the long view and zeroes the other bytes. */
ZU_API void zuULongToC64(unsigned long value, char *value_c64, int swap_endian);
ZU_API long long zuC64ToLong64(char *value_c64, int swap_endian);
ZU_API void zuLong64ToC64(long long value, char *value_c64, int swap_endian);

/* File information from stat (each stat writes the level-50 debug line "stat done" or "stat
 * failed" under "zuGetFileInfo"). A NULL or empty path gives false without a stat.
 * zuGetFileInfo sets *dir_flag and *size (each may be NULL) and returns whether stat succeeded. */
ZU_API zuBool zuGetFileInfo(const char *path, zuBool *dir_flag, long *size);
ZU_API zuBool zuExists(const char *path);
ZU_API zuBool zuIsExist(const char *path); /* the same as zuExists */
ZU_API zuBool zuIsDir(const char *path);
/* True for every existing object that is not a directory (files, devices, pipes, sockets). */
ZU_API zuBool zuIsFile(const char *path);
/* No creator or type codes on this platform: both always give false and touch nothing. */
ZU_API zuBool zuGetMacFileInfo(const char *filename, unsigned long *creator, unsigned long *file_type);
ZU_API zuBool zuSetMacFileInfo(const char *filename, unsigned long creator, unsigned long file_type);

/* mkdir(path, mode), then true when path is a directory (an existing one included). */
ZU_API zuBool zuCreateDir(const char *path, unsigned short mode);
/* Creates every missing directory of path (at most 255 bytes are used) with mode; stops with
 * false at the first one that cannot be made a directory (those made before it stay). True when
 * path is a directory afterwards. path must be non-NULL. */
ZU_API zuBool zuCreateDirRecursive(const char *path, unsigned short mode);
/* rmdir, unlink and rename: true on success; false for NULL or empty names without a call. */
ZU_API zuBool zuRemoveDir(const char *path);
ZU_API zuBool zuRemoveFile(const char *path);
ZU_API zuBool zuRenameFile(const char *oldpath, const char *newpath);
/* The directory relative names are resolved against: the application's files directory once the
 * Android directory update has run (refreshed on every call); before that, off Android, the
 * process's working directory. At most 255 bytes; the buffer is shared and unlocked. */
ZU_API const char *zuGetCurrentDir(void);
ZU_API char *xzuGetCurrentDir(void);
/* The home directory: the application's files directory (off Android, before the Android update:
 * $HOME), fixed by the first call that finds one. At most 255 bytes; shared and unlocked. */
ZU_API const char *zuGetHomeDir(void);
ZU_API char *xzuGetHomeDir(void);

ZU_END_DECLS

#endif /* ZU_BASE_FILE_H */
