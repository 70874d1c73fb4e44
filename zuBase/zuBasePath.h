/* zuBasePath.h: path names held as text: suffixes, base and directory names, the trailing
 * separator, exact (absolute) names and ':'-separated path lists. Only xzuGetExactName and the
 * functions built on it consult the user database and the current and home directories.
 * Results named x... are new blocks the caller frees with _xzuFree. */
#ifndef ZU_BASE_PATH_H
#define ZU_BASE_PATH_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* Points at the dot of the suffix of name's base name (".gz" in "a/b.tar.gz"), or NULL when name
 * is NULL or empty, ends with '/', or its base name has no '.'. */
ZU_API char *zuGetSuffix(const char *name);
/* 1 when both names have suffixes and the texts after their dots are equal ignoring ASCII case
 * (a bare ".ape" serves as file2), else 0. */
ZU_API int zuEqSuffix(const char *file1, const char *file2);
/* Cuts the suffix off path and copies it (dot included) into removed_suffix, cut to suffixsize-1
 * bytes; stores "" there when path has no suffix. removed_suffix may be NULL. False only for a
 * NULL path. */
ZU_API zuBool zuRemoveNSuffix(char *path, char *removed_suffix, int suffixsize);
/* zuRemoveNSuffix with suffixsize 256. */
ZU_API zuBool zuRemoveSuffix(char *path, char *removed_suffix);
/* Replaces the suffix of path (a buffer of pathsize bytes) by suffix, which carries its own dot.
 * A NULL or empty suffix only cuts; a suffix ending with '*' changes nothing; one leading '*' is
 * skipped. The result is cut to pathsize-1 bytes. False for a NULL or empty path. */
ZU_API zuBool zuReplaceNSuffix(char *path, int pathsize, const char *suffix);
/* zuReplaceNSuffix with pathsize 256. */
ZU_API zuBool zuReplaceSuffix(char *path, const char *suffix);

/* The text after the last '/' of name (all of name without one), or NULL for a NULL or empty
 * name or one that ends with '/'. xzuGetBaseName returns a new copy of the same. */
ZU_API char *zuGetBaseName(const char *name);
ZU_API char *xzuGetBaseName(const char *name);
/* Overwrites the last '/' of filename with a NUL and returns filename ("" for a name in the
 * root); NULL for a NULL or empty name or one without '/'. */
ZU_API char *zuGetDirName(char *filename);
/* New string: the exact name of filename cut at its last '/' ("" for a file in the root,
 * "/" when no directory can be found). */
ZU_API char *xzuGetDirName(const char *filename);
/* Appends '/' unless dir already ends with one ("" becomes "/"); dir must have room for one more
 * byte. False for NULL. */
ZU_API zuBool zuAddDirSeparator(char *dir);
/* Removes one trailing '/' ("/" becomes ""). False for NULL. */
ZU_API zuBool zuRemoveDirSeparator(char *dir);
/* True when name is non-NULL and starts with '/'. */
ZU_API zuBool zuIsExactName(const char *name);
/* New absolute name for name: "~/x", "~user/x", ".", "..", "./x", "../x" and relative names are
 * resolved against the home and current directories (zuGetHomeDir, zuGetCurrentDir); NULL or ""
 * gives the current directory. Names built from the current directory hold at most 255 bytes. */
ZU_API char *xzuGetExactName(const char *name);

/* New exact name (xzuGetExactName) of element col (0 is the first) of the ':'-separated
 * pathlist; NULL for a NULL or empty list, a negative col or a list with fewer elements. */
ZU_API char *xzuCutPathList(const char *pathlist, int col);
/* New list: pathlist, ':' (unless new_list starts with one), new_list. A NULL or empty new_list
 * gives a copy of pathlist (NULL for NULL). */
ZU_API char *xzuAppendPathList(const char *pathlist, const char *new_list);
/* New list: new_list, ':' (unless new_list ends with one), pathlist. A NULL or empty new_list
 * gives a copy of pathlist (NULL for NULL). */
ZU_API char *xzuPrependPathList(const char *pathlist, const char *new_list);

/* Names are shown as stored: both return a new copy (NULL for NULL). */
ZU_API char *xzuGetReadablePath(const char *real_path);
ZU_API char *xzuGetRealPath(const char *readable_path);
/* No effect on this platform; always false. */
ZU_API zuBool zuSetMacReadableEncoding(unsigned int encoding);

ZU_END_DECLS

#endif /* ZU_BASE_PATH_H */
