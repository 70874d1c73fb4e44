// Sizes of sample and text data files, skipping headers and bytes on an open stream, moving the
// elements of a buffer by whole positions and reversing the byte order of elements in place.
// Streams are the caller's: they are positioned here but never opened for reading or closed.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zuBase.h"
#include "zuFile.h"
#include "sample_io.h"

namespace {

constexpr int kLineSize = 192;
constexpr int kMaxSwapBytes = 16;

// size - headsize, never below 0 and never above what a long holds.
long sizeLessHeader(long long size, long headsize) {
    long long rest;
    if (__builtin_sub_overflow(size, static_cast<long long>(headsize), &rest)) rest = LLONG_MAX;
    if (rest <= 0) return 0;
    return rest > LONG_MAX ? LONG_MAX : static_cast<long>(rest);
}

// Moves the elements of data by shift positions in place; vacated positions become zero.
template <class T>
void shiftElements(T *data, long length, long shift) {
    if (data == nullptr || length <= 0 || shift == 0) return;
    if (shift >= length || shift <= -length) {
        for (long k = 0; k < length; ++k) data[k] = T(0);
        return;
    }
    if (shift > 0) {
        for (long k = length - 1; k >= shift; --k) data[k] = data[k - shift];
        for (long k = 0; k < shift; ++k) data[k] = T(0);
    } else {
        const long s = -shift;
        for (long k = 0; k < length - s; ++k) data[k] = data[k + s];
        for (long k = length - s; k < length; ++k) data[k] = T(0);
    }
}

// Reverses the bytes of each of length elements of type T (as an unsigned word of its width).
template <class T>
void swapElements(T *data, long length) {
    if (data == nullptr || length <= 0) return;
    zu_sample::swapInPlace(reinterpret_cast<unsigned char *>(data), sizeof(T), length);
}

}  // namespace

extern "C" {

long zuGetFileSize(const char *filename, long headsize) {
    if (filename == nullptr) return 0;
    const char *base = zuGetBaseName(filename);
    if (base != nullptr && (std::strcmp(base, "-") == 0 || std::strcmp(base, "stdin") == 0)) {
        struct stat st;
        if (fstat(0, &st) != 0) return 0;
        return sizeLessHeader(static_cast<long long>(st.st_size), headsize);
    }
    long size = 0;
    if (!zuGetFileInfo(filename, nullptr, &size)) return 0;
    long long full = size;
    if (sizeof(long) < sizeof(off_t)) {
        // zuGetFileInfo reports a long; a file beyond its range needs the size stat itself gives.
        struct stat st;
        if (stat(filename, &st) != 0) return 0;
        full = static_cast<long long>(st.st_size);
    }
    return sizeLessHeader(full, headsize);
}

long zuGetTextFileSize(const char *filename) {
    FILE *fp = zuOpenFile(filename, "r");
    if (fp == nullptr) return 0;
    char line[kLineSize];
    char token[kLineSize];
    long count = 0;
    while (zuFGetNLine(line, kLineSize, fp) != -1) {
        double value;
        if (std::sscanf(line, "%191s", token) == 1 && std::sscanf(token, "%lf", &value) == 1) ++count;
    }
    zuCloseFile(fp);
    return count;
}

void zuFSkipHeader(long headsize, FILE *fp) {
    if (headsize < 0) return;
    zuSeekFile(fp, headsize, SEEK_SET);
}

long zuFSkipByte(long len, FILE *fp) {
    if (len == 0) return 0;
    // One relative seek lands where len single-byte seeks would when all of them succeed; only
    // when it fails is the stream walked a byte at a time to find how far it can go.
    if (zuSeekFile(fp, len, SEEK_CUR) == 0) return len;
    const long step = len > 0 ? 1 : -1;
    long done = 0;
    while (done != len && zuSeekFile(fp, step, SEEK_CUR) == 0) done += step;
    return done;
}

void zuShiftShort(short *data, long length, long shift) { shiftElements(data, length, shift); }
void zuShiftLong(long *data, long length, long shift) { shiftElements(data, length, shift); }
void zuShiftFloat(float *data, long length, long shift) { shiftElements(data, length, shift); }
void zuShiftDouble(double *data, long length, long shift) { shiftElements(data, length, shift); }

void zuSwapByte(void *data, long length, int samp_byte) {
    if (data == nullptr || length <= 0) return;
    if (samp_byte < 0 || samp_byte > kMaxSwapBytes) {
        zuDebug(10, "zuSwapByte", "element size %d is outside 0 to %d: nothing swapped\n", samp_byte,
                kMaxSwapBytes);
        return;
    }
    if (samp_byte < 2) return;
    unsigned char *p = static_cast<unsigned char *>(data);
    const size_t n = static_cast<size_t>(samp_byte);
    for (long k = 0; k < length; ++k, p += n) {
        for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
            const unsigned char t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
}

void zuSwapShort(short *data, long length) { swapElements(data, length); }

// A long holds a 32-bit word: its 4 bytes are reversed whatever the width of long.
void zuSwapLong(long *data, long length) {
    if (sizeof(long) == 4) return swapElements(data, length);
    if (data == nullptr) return;
    for (long k = 0; k < length; ++k) data[k] = zu_sample::swapLongWord(data[k]);
}
void zuSwapLong32(long *data, long length) { zuSwapLong(data, length); }
void zuSwapULong32(unsigned long *data, long length) {
    if (sizeof(long) == 4) return swapElements(data, length);
    if (data == nullptr) return;
    for (long k = 0; k < length; ++k) data[k] = zu_sample::swapULongWord(data[k]);
}

void zuSwapFloat(float *data, long length) { swapElements(data, length); }
void zuSwapDouble(double *data, long length) { swapElements(data, length); }
void zuSwapLong64(long long *data, long length) { swapElements(data, length); }
void zuSwapULong64(unsigned long long *data, long length) { swapElements(data, length); }

}  // extern "C"
