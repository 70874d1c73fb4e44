// Opening and closing streams by name (with "-", "stdin" and "stdout" as the stream slots),
// seeking and telling, and the 8-byte C64 position container. No stat calls here.
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "zuBase.h"
#include "zuFile.h"

namespace {

constexpr size_t kC64Size = 8;
static_assert(sizeof(long long) == kC64Size, "a C64 container holds one long long");
static_assert(sizeof(long) <= kC64Size, "the long view fits in a C64 container");
static_assert(sizeof(off_t) == 8, "64-bit file offsets (_FILE_OFFSET_BITS=64)");

// The container in machine order, in a private copy.
void unswapped(const char *c64, int swap_endian, char (&out)[kC64Size]) {
    std::memcpy(out, c64, kC64Size);
    if (swap_endian) zuSwapLongC64(out, 1);
}

long longView(const char (&bytes)[kC64Size]) {
    long v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

}  // namespace

extern "C" {

FILE *zuOpenFile(const char *path, const char *mode) {
    if (path == nullptr || *path == '\0' || mode == nullptr || *mode == '\0') return nullptr;
    const char *base = zuGetBaseName(path);
    if (base != nullptr) {
        if (mode[0] == 'r' && std::strcmp(base, "-") == 0) return ZU_STDIN;
        if (std::strcmp(base, "stdin") == 0) return ZU_STDIN;
        if (mode[0] == 'w' && std::strcmp(base, "-") == 0) return ZU_STDOUT;
        if (std::strcmp(base, "stdout") == 0) return ZU_STDOUT;
    }
    FILE *fp = std::fopen(path, mode);
    if (fp == nullptr) zuWarning("Can't open file: %s\n", path);
    return fp;
}

int zuCloseFile(FILE *stream) {
    if (stream == ZU_STDIN || stream == ZU_STDOUT) return 0;
    // A NULL stream (a failed open passed on) is not closed: fclose(NULL) would crash.
    if (stream == nullptr) return EOF;
    return std::fclose(stream);
}

int zuSeekFile(FILE *stream, long offset, int origin) {
    if (stream == nullptr) return -1;
    return std::fseek(stream, offset, origin);
}

long zuTellFile(FILE *stream) { return stream != nullptr ? std::ftell(stream) : -1L; }

// fseeko with the full 64-bit offset: a plain fseek would cut it to a 32-bit long on the target
// and land somewhere else in a large file.
int zuSeekFile64(FILE *stream, long long offset, int origin) {
    if (stream == nullptr) return -1;
    return fseeko(stream, static_cast<off_t>(offset), origin);
}

int zuSeekFileC64(FILE *stream, char *offset_c64, int swap_endian, int origin) {
    if (stream == nullptr || offset_c64 == nullptr) return -1;
    char bytes[kC64Size];
    unswapped(offset_c64, swap_endian, bytes);
    return std::fseek(stream, longView(bytes), origin);
}

void zuAddC64(char *offset_c64, long value, int swap_endian) {
    if (offset_c64 == nullptr) return;
    char bytes[kC64Size];
    unswapped(offset_c64, swap_endian, bytes);
    // Unsigned arithmetic: the wrap-around of the long view is the defined result, not an overflow.
    const unsigned long sum = static_cast<unsigned long>(longView(bytes)) + static_cast<unsigned long>(value);
    std::memcpy(bytes, &sum, sizeof sum);
    if (swap_endian) zuSwapLongC64(bytes, 1);
    std::memcpy(offset_c64, bytes, kC64Size);
}

unsigned long zuC64ToULong(char *value_c64, int swap_endian) {
    if (value_c64 == nullptr) return 0;
    char bytes[kC64Size];
    unswapped(value_c64, swap_endian, bytes);
    return static_cast<unsigned long>(longView(bytes));
}

void zuULongToC64(unsigned long value, char *value_c64, int swap_endian) {
    if (value_c64 == nullptr) return;
    char bytes[kC64Size] = {};
    std::memcpy(bytes, &value, sizeof value);
    if (swap_endian) zuSwapLongC64(bytes, 1);
    std::memcpy(value_c64, bytes, kC64Size);
}

long long zuC64ToLong64(char *value_c64, int swap_endian) {
    if (value_c64 == nullptr) return 0;
    char bytes[kC64Size];
    unswapped(value_c64, swap_endian, bytes);
    long long v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

void zuLong64ToC64(long long value, char *value_c64, int swap_endian) {
    if (value_c64 == nullptr) return;
    std::memcpy(value_c64, &value, kC64Size);
    if (swap_endian) zuSwapLongC64(value_c64, 1);
}

}  // extern "C"
