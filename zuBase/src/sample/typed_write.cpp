// Typed writers: arrays of 16-, 24-, 32- and 64-bit integers and 32- and 64-bit floats to an
// open stream, in either byte order. The caller's array is never changed; a failed write ends
// the call and the count says how many elements stdio took. The `long` families write 4 bytes.
#include <cstdio>

#include "zuBase.h"
#include "zuFile.h"
#include "sample_io.h"

using zu_sample::writeBlock;
using zu_sample::writeEachElement;

namespace {

// Each writer turns away a null array or a length of zero or less with a count of 0, then takes
// one of two routes. writeBlock gets arrays whose memory already holds the wanted bytes, while
// writeEachElement calls a lambda that builds the output of element k, so swapping, narrowing and
// weighting leave the source alone. Templates let signed and unsigned callers share one body,
// since the casts to unsigned types keep the low bits. Nothing is remembered between calls except
// the stream's own position.
bool refused(const void *data, long length) { return data == nullptr || length <= 0; }

// Makes no check of its own: callers must have passed data and length through refused() first.
template <class T>
long write32(const T *data, long length, bool swap, FILE *fp) {
    return writeEachElement(length, 4, fp, [data, swap](long k, unsigned char *out) {
        // The cast keeps the value modulo 2^32: with an 8-byte long, 0x100000005 goes out as 5,
        // and -1 as 0xFFFFFFFF.
        zu_sample::put32(static_cast<uint32_t>(data[k]), swap, out);
    });
}

// The 4-byte block write: straight from memory where long is 4 bytes, else each value's low
// 4 bytes through the chunk buffer (one fwrite per chunk, the count as stdio reports it).
template <class T>
long writeLongBlock(const T *data, long length, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    // The size test matters where long has 8 bytes: a block of length 4-byte elements would then
    // cover only half the array and write each value as two elements.
    if (swap == 0 && sizeof(T) == 4) return writeBlock(data, 4, length, fp);
    return write32(data, length, swap != 0, fp);
}

template <class T>
long write64(const T *data, long length, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    if (swap == 0) return writeBlock(data, 8, length, fp);
    return writeEachElement(length, 8, fp, [data](long k, unsigned char *out) {
        // The swap flag is fixed at true because swap == 0 has already returned through
        // writeBlock.
        zu_sample::put64(static_cast<uint64_t>(data[k]), true, out);
    });
}

// Has no block route even without swapping, because elements in memory are wider than the 3 bytes
// each takes in the output.
template <class T>
long write24(const T *data, long length, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    return writeEachElement(length, 3, fp, [data, sw](long k, unsigned char *out) {
        zu_sample::put24(static_cast<uint32_t>(data[k]), sw, out);
    });
}

}  // namespace

extern "C" {

long zuFWriteShort(short *data, long length, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    if (swap == 0) return writeBlock(data, 2, length, fp);
    return writeEachElement(length, 2, fp, [data](long k, unsigned char *out) {
        // Going through uint16_t keeps the bit pattern of negative values: -2 becomes 0xFFFE
        // before its bytes are swapped.
        zu_sample::put16(static_cast<uint16_t>(data[k]), true, out);
    });
}

long zuFWriteLong(long *data, long length, int swap, FILE *fp) { return writeLongBlock(data, length, swap, fp); }

long zuFWriteLong32Direct(long *data, long length, int swap, FILE *fp) { return writeLongBlock(data, length, swap, fp); }

long zuFWriteULong32Direct(unsigned long *data, long length, int swap, FILE *fp) {
    return writeLongBlock(data, length, swap, fp);
}

// Unlike zuFWriteLong32Direct, this goes element by element even when long has 4 bytes and no swap
// is asked for.
long zuFWriteLong32(long *data, long length, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    return write32(data, length, swap != 0, fp);
}

long zuFWriteULong32(unsigned long *data, long length, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    return write32(data, length, swap != 0, fp);
}

long zuFWriteLong24(long *data, long length, int swap, FILE *fp) { return write24(data, length, swap, fp); }

long zuFWriteULong24(unsigned long *data, long length, int swap, FILE *fp) { return write24(data, length, swap, fp); }

long zuFWriteLong64(long long *data, long length, int swap, FILE *fp) { return write64(data, length, swap, fp); }

long zuFWriteULong64(unsigned long long *data, long length, int swap, FILE *fp) {
    return write64(data, length, swap, fp);
}

long zuFWriteFloatWeighted(float *data, long length, float weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    // Both conditions are needed: any other weight changes the values, and a swap changes their
    // bytes. With weight 0.5, a stored 3.0 is written as 1.5.
    if (weight == 1.0f && swap == 0) return writeBlock(data, 4, length, fp);
    const bool sw = swap != 0;
    return writeEachElement(length, 4, fp, [data, weight, sw](long k, unsigned char *out) {
        zu_sample::putFloat(data[k] * weight, sw, out);
    });
}

long zuFWriteFloat(float *data, long length, int swap, FILE *fp) {
    return zuFWriteFloatWeighted(data, length, 1.0f, swap, fp);
}

long zuFWriteDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    if (weight == 1.0 && swap == 0) return writeBlock(data, 8, length, fp);
    const bool sw = swap != 0;
    return writeEachElement(length, 8, fp, [data, weight, sw](long k, unsigned char *out) {
        zu_sample::putDouble(data[k] * weight, sw, out);
    });
}

long zuFWriteDouble(double *data, long length, int swap, FILE *fp) {
    return zuFWriteDoubleWeighted(data, length, 1.0, swap, fp);
}

// Single bytes have no byte order, hence no swap parameter.
long zuFWriteINT8(signed char *data, long length, FILE *fp) {
    if (refused(data, length)) return 0;
    return writeBlock(data, 1, length, fp);
}

long zuFWriteBYTE(unsigned char *data, long length, FILE *fp) {
    if (refused(data, length)) return 0;
    return writeBlock(data, 1, length, fp);
}

long zuFWriteINT16(short *data, long length, FILE *fp) { return zuFWriteShort(data, length, 0, fp); }

long zuFWriteWORD(unsigned short *data, long length, FILE *fp) {
    if (refused(data, length)) return 0;
    return writeBlock(data, 2, length, fp);
}

// Passes swap as 0, so values go out in the machine's own order, 4 bytes each whatever the size of
// long.
long zuFWriteLONG(long *data, long length, FILE *fp) { return zuFWriteLong32(data, length, 0, fp); }

long zuFWriteULONG(unsigned long *data, long length, FILE *fp) { return zuFWriteULong32(data, length, 0, fp); }

}  // extern "C"
