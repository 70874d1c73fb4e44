// Counting the rows and the columns of a named text file with the field parser. Opens and closes
// the file itself; reports nothing beyond the warning of a failed open.
#include <cstdio>

#include "zuBase.h"
#include "zuFile.h"

namespace {

constexpr int kFieldSize = 192;

// Logical lines holding at least one field; -1 when the file can't be opened.
int countRows(const char *filename, const char *delim) {
    FILE *fp = zuOpenFile(filename, "r");
    if (fp == nullptr) return -1;
    char buf[kFieldSize];
    int rows = 0;
    // Only the end of the input gives -1 here, and every call consumes input, so this ends.
    while (_zuGetNColumn(buf, kFieldSize, 0, nullptr, delim, nullptr, fp) != -1) ++rows;
    zuCloseFile(fp);
    return rows;
}

// Fields of the first logical line that holds one; -1 when there is none or no file.
int countColumns(const char *filename, const char *delim) {
    FILE *fp = zuOpenFile(filename, "r");
    if (fp == nullptr) return -1;
    char buf[kFieldSize];
    const int ncol = _zuGetNColumn(buf, kFieldSize, 0, nullptr, delim, nullptr, fp);
    zuCloseFile(fp);
    return ncol;
}

}  // namespace

extern "C" {

int zuGetNumRow(const char *filename) { return countRows(filename, nullptr); }

int zuGetCSVNumRow(const char *filename) { return countRows(filename, ","); }

int zuGetNumColumn(const char *filename) { return countColumns(filename, nullptr); }

int zuGetCSVNumColumn(const char *filename) { return countColumns(filename, ","); }

}  // extern "C"
