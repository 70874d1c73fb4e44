// Typed readers: arrays of 16-, 24-, 32- and 64-bit integers and 32- and 64-bit floats from an
// open stream, in either byte order, short reads filled with zeros. The `long` families read
// 4-byte file elements whatever the width of long. Streams are never positioned or closed here.
#include <cstdio>

#include "zuBase.h"
#include "zuFile.h"
#include "sample_io.h"

using zu_sample::expandInPlace;
using zu_sample::readWhole;
using zu_sample::zeroFrom;

namespace {

// Block read: one read of length elements; nothing read leaves the buffer as it was; otherwise
// the elements read are converted in place when needed and the rest is zeroed.
template <class T, class Conv>
long blockRead(T *data, size_t width, long length, FILE *fp, bool convert, Conv conv) {
    if (data == nullptr || length <= 0) return 0;
    const long got = readWhole(data, width, length, fp);
    if (got == 0) return 0;
    if (convert) expandInPlace(data, width, got, conv);
    zeroFrom(data, got, length);
    return got;
}

// Block read of elements as wide in memory as in the file, their bytes reversed when swap is set.
template <class T>
long blockReadSame(T *data, long length, int swap, FILE *fp) {
    if (data == nullptr || length <= 0) return 0;
    const long got = readWhole(data, sizeof(T), length, fp);
    if (got == 0) return 0;
    if (swap != 0) zu_sample::swapInPlace(reinterpret_cast<unsigned char *>(data), sizeof(T), got);
    zeroFrom(data, got, length);
    return got;
}

// Element read: the elements up to the first that cannot be read, the rest zeroed (all of it when
// nothing could be read). One read hands stdio the whole run; what it yields is what reading one
// element at a time up to the first failure would.
template <class T, class Conv>
long elementRead(T *data, size_t width, long length, FILE *fp, bool convert, Conv conv) {
    const long got = readWhole(data, width, length, fp);
    if (got > 0 && convert) expandInPlace(data, width, got, conv);
    zeroFrom(data, got, length);
    return got;
}

// The 4-byte element reads with their debug lines, under the name of the signed or unsigned form.
template <class T, class Conv>
long readLong32(const char *func_name, T *data, long length, bool convert, FILE *fp, Conv conv) {
    if (data == nullptr) return 0;
    long count = 0;
    if (length > 0) {
        count = elementRead(data, 4, length, fp, convert, conv);
        if (count < length) zuDebug(100, func_name, "fread failed: %ld, length = %ld\n", 0L, length);
    }
    zuDebug(100, func_name, "length = %ld, ndata = %ld\n", length, count);
    return count;
}

}  // namespace

extern "C" {

long zuFReadShort(short *data, long length, int swap, FILE *fp) { return blockReadSame(data, length, swap, fp); }

long zuFReadLong(long *data, long length, int swap, FILE *fp) {
    if (sizeof(long) == 4) return blockReadSame(data, length, swap, fp);
    const bool sw = swap != 0;
    return blockRead(data, 4, length, fp, sw || sizeof(long) != 4, [sw](const unsigned char *p) {
        return static_cast<long>(static_cast<int32_t>(zu_sample::get32(p, sw)));
    });
}

long zuFReadLong32Direct(long *data, long length, int swap, FILE *fp) { return zuFReadLong(data, length, swap, fp); }

long zuFReadULong32Direct(unsigned long *data, long length, int swap, FILE *fp) {
    if (sizeof(long) == 4) return blockReadSame(data, length, swap, fp);
    const bool sw = swap != 0;
    return blockRead(data, 4, length, fp, sw || sizeof(long) != 4, [sw](const unsigned char *p) {
        return static_cast<unsigned long>(zu_sample::get32(p, sw));
    });
}

long zuFReadLong32(long *data, long length, int swap, FILE *fp) {
    const bool sw = swap != 0;
    return readLong32("zuFReadLong32", data, length, sw || sizeof(long) != 4, fp, [sw](const unsigned char *p) {
        return static_cast<long>(static_cast<int32_t>(zu_sample::get32(p, sw)));
    });
}

long zuFReadULong32(unsigned long *data, long length, int swap, FILE *fp) {
    const bool sw = swap != 0;
    return readLong32("zuFReadULong32", data, length, sw || sizeof(long) != 4, fp, [sw](const unsigned char *p) {
        return static_cast<unsigned long>(zu_sample::get32(p, sw));
    });
}

long zuFReadLong24(long *data, long length, int swap, FILE *fp) {
    if (data == nullptr || length <= 0) return 0;
    const bool sw = swap != 0;
    return elementRead(data, 3, length, fp, true, [sw](const unsigned char *p) {
        return static_cast<long>(zu_sample::get24s(p, sw));
    });
}

long zuFReadULong24(unsigned long *data, long length, int swap, FILE *fp) {
    if (data == nullptr || length <= 0) return 0;
    const bool sw = swap != 0;
    return elementRead(data, 3, length, fp, true, [sw](const unsigned char *p) {
        return static_cast<unsigned long>(zu_sample::get24(p, sw));
    });
}

long zuFReadLong64(long long *data, long length, int swap, FILE *fp) { return blockReadSame(data, length, swap, fp); }

long zuFReadULong64(unsigned long long *data, long length, int swap, FILE *fp) {
    return blockReadSame(data, length, swap, fp);
}

long zuFReadFloatWeighted(float *data, long length, float weight, int swap, FILE *fp) {
    if (weight == 1.0f) return blockReadSame(data, length, swap, fp);
    const bool sw = swap != 0;
    return blockRead(data, 4, length, fp, sw || weight != 1.0f,
                     [sw, weight](const unsigned char *p) { return zu_sample::getFloat(p, sw) * weight; });
}

long zuFReadFloat(float *data, long length, int swap, FILE *fp) {
    return zuFReadFloatWeighted(data, length, 1.0f, swap, fp);
}

long zuFReadDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (data == nullptr || length <= 0) return 0;
    const bool sw = swap != 0;
    const long got = readWhole(data, 8, length, fp);
    if (got == 0) {
        zuDebug(100, "zuFReadDoubleWeighted", "failed: %ld, length = %ld\n", got, length);
        return 0;
    }
    if (sw && weight == 1.0)
        zu_sample::swapInPlace(reinterpret_cast<unsigned char *>(data), 8, got);
    else if (sw || weight != 1.0)
        expandInPlace(data, 8, got, [sw, weight](const unsigned char *p) { return zu_sample::getDouble(p, sw) * weight; });
    zeroFrom(data, got, length);
    zuDebug(100, "zuFReadDoubleWeighted", "length = %ld, ndata = %ld\n", length, got);
    return got;
}

long zuFReadDouble(double *data, long length, int swap, FILE *fp) {
    return zuFReadDoubleWeighted(data, length, 1.0, swap, fp);
}

long zuFReadINT8(signed char *data, long length, FILE *fp) {
    if (data == nullptr || length <= 0 || fp == nullptr) return 0;
    return static_cast<long>(std::fread(data, 1, static_cast<size_t>(length), fp));
}

long zuFReadBYTE(unsigned char *data, long length, FILE *fp) {
    if (data == nullptr || length <= 0 || fp == nullptr) return 0;
    return static_cast<long>(std::fread(data, 1, static_cast<size_t>(length), fp));
}

long zuFReadINT16(short *data, long length, FILE *fp) { return zuFReadShort(data, length, 0, fp); }

long zuFReadWORD(unsigned short *data, long length, FILE *fp) {
    return blockReadSame(data, length, 0, fp);
}

long zuFReadLONG(long *data, long length, FILE *fp) { return zuFReadLong32(data, length, 0, fp); }

long zuFReadULONG(unsigned long *data, long length, FILE *fp) { return zuFReadULong32(data, length, 0, fp); }

}  // extern "C"
