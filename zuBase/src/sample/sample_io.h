// sample_io.h: what the sample-file sources share: file-element codecs (2, 3, 4 and 8 bytes in
// either byte order), the reading and writing loops and the rounding to integer words.
// Nothing here opens, positions or closes a stream, and nothing is exported.
#ifndef ZU_SAMPLE_IO_H
#define ZU_SAMPLE_IO_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zu_sample {

static_assert(sizeof(short) == 2 && sizeof(float) == 4 && sizeof(double) == 8, "file element widths");
static_assert(sizeof(long long) == 8, "64-bit file elements");
static_assert(sizeof(long) == 4 || sizeof(long) == 8, "long holds a 4-byte file element");

// Bytes of the local buffer through which element writers hand stdio whole chunks.
constexpr size_t kChunkBytes = 16384;

// ---- File-element codecs: raw bytes in the file to values and back ----------------------------

inline uint16_t get16(const unsigned char *p, bool swap) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
}
inline uint32_t get32(const unsigned char *p, bool swap) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}
inline uint64_t get64(const unsigned char *p, bool swap) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return swap ? __builtin_bswap64(v) : v;
}
// 24-bit layout: least significant byte first, most significant first when swapped.
// get24s reads the signed value with one 4-byte load: p must have one readable byte after the
// element (the reading loops convert from buffers that have it).
inline int32_t get24s(const unsigned char *p, bool swap) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if (swap) return static_cast<int32_t>(__builtin_bswap32(w)) >> 8;
    return static_cast<int32_t>(w << 8) >> 8;
}
inline uint32_t get24(const unsigned char *p, bool swap) {
    return swap ? (uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16)
                : (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
}
inline float getFloat(const unsigned char *p, bool swap) {
    const uint32_t bits = get32(p, swap);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline double getDouble(const unsigned char *p, bool swap) {
    const uint64_t bits = get64(p, swap);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

inline void put16(uint16_t v, bool swap, unsigned char *p) {
    if (swap) v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void put32(uint32_t v, bool swap, unsigned char *p) {
    if (swap) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void put64(uint64_t v, bool swap, unsigned char *p) {
    if (swap) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
inline void put24(uint32_t v, bool swap, unsigned char *p) {
    const unsigned char b0 = static_cast<unsigned char>(v), b1 = static_cast<unsigned char>(v >> 8),
                        b2 = static_cast<unsigned char>(v >> 16);
    p[0] = swap ? b2 : b0;
    p[1] = b1;
    p[2] = swap ? b0 : b2;
}
inline void putFloat(float f, bool swap, unsigned char *p) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(bits, swap, p);
}
inline void putDouble(double d, bool swap, unsigned char *p) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put64(bits, swap, p);
}

// A 32-bit word held in a `long` (of 4 or 8 bytes) with its 4 bytes reversed: the reversed word
// sign-extended, so that swapping after reading equals reading swapped.
inline long swapLongWord(long v) {
    return static_cast<long>(static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))));
}
inline unsigned long swapULongWord(unsigned long v) {
    return static_cast<unsigned long>(__builtin_bswap32(static_cast<uint32_t>(v)));
}

// Reverses the bytes of each of n elements of width 2, 4 or 8 bytes at p, in place; sixteen
// bytes at a time where SSE2 is there.
inline void swapInPlace(unsigned char *p, size_t width, long n) {
    long k = 0;
#if defined(__SSE2__)
    const long per = static_cast<long>(16 / width);
    for (; k + per <= n; k += per) {
        __m128i *at = reinterpret_cast<__m128i *>(p + static_cast<size_t>(k) * width);
        __m128i v = _mm_loadu_si128(at);
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // the bytes of each 16-bit half
        if (width >= 4) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);  // the halves of 32 bits
        if (width == 8) v = _mm_shuffle_epi32(v, 0xB1);  // the halves of 64 bits
        _mm_storeu_si128(at, v);
    }
#endif
    for (; k < n; ++k) {
        unsigned char *e = p + static_cast<size_t>(k) * width;
        if (width == 2) put16(get16(e, true), false, e);
        if (width == 4) put32(get32(e, true), false, e);
        if (width == 8) put64(get64(e, true), false, e);
    }
}

// ---- Rounding to integer words -----------------------------------------------------------------

// floor(v + 0.5) as a signed 32-bit integer, saturating at the ends of the range (infinities
// included); not-a-number gives 0. Within the range the floor is taken by truncation and a step
// down for negative fractions: no library call, and the one branch is taken only by the rare
// values outside the range.
inline int32_t round32(double v) {
    const double t = v + 0.5;
    if (std::fabs(t) < 2147483647.0) {
        const int32_t i = static_cast<int32_t>(t);
        return i - (static_cast<double>(i) > t ? 1 : 0);
    }
    if (!(t == t)) return 0;
    if (t > 0) return INT32_MAX;
    return t == -2147483647.0 ? -2147483647 : INT32_MIN;
}

// round32(in[k] * weight) for k in [0, n) into out: the same words, two at a time where SSE2 is
// there (every x86-64 machine): the clamp and the step down are done on both lanes at once.
inline void round32Block(const double *in, double weight, long n, int32_t *out) {
    long k = 0;
#if defined(__SSE2__)
    const __m128d w = _mm_set1_pd(weight), half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_set1_pd(-2147483648.0), hi = _mm_set1_pd(2147483647.0);
    for (; k + 2 <= n; k += 2) {
        __m128d t = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(in + k), w), half);
        t = _mm_and_pd(t, _mm_cmpord_pd(t, t));  // not-a-number to 0
        t = _mm_min_pd(_mm_max_pd(t, lo), hi);
        __m128i i = _mm_cvttpd_epi32(t);  // truncated, in the low two lanes
        // All ones (-1) where the truncation went up, that is for negative fractions.
        __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), t));
        up = _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k), _mm_add_epi32(i, up));
    }
#endif
    for (; k < n; ++k) out[k] = round32(in[k] * weight);
}

// ---- Reading loops -----------------------------------------------------------------------------

// One fread of up to length elements of width bytes into dst. When not one whole element comes
// back, the bytes that fread may have stored of a partial element are put back, so the buffer
// is as it was. Returns the number of whole elements read (0 for a NULL stream).
inline long readWhole(void *dst, size_t width, long length, FILE *fp) {
    if (fp == nullptr) return 0;
    unsigned char keep[8];
    std::memcpy(keep, dst, width);
    const size_t got = std::fread(dst, width, static_cast<size_t>(length), fp);
    if (got == 0) std::memcpy(dst, keep, width);
    return static_cast<long>(got);
}

// Turns n file elements of width bytes, packed at the start of buf, into n elements of type T
// in place (sizeof(T) >= width). Of equal widths each element is read before it is written.
// Wider elements are done from the last block to the first, each block's file bytes copied to a
// local buffer first: no file element is overwritten before it has been converted, and the
// conversion runs forward between buffers that do not overlap.
template <class T, class Conv>
inline void expandInPlace(T *buf, size_t width, long n, Conv conv) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(buf);
    if (width == sizeof(T)) {
        for (long k = 0; k < n; ++k) {
            const T v = conv(bytes + static_cast<size_t>(k) * width);
            std::memcpy(bytes + static_cast<size_t>(k) * sizeof(T), &v, sizeof v);
        }
        return;
    }
    constexpr long kBlock = 1024;
    unsigned char local[kBlock * 8 + 8];  // room for the one-byte overrun of get24s
    for (long end = n; end > 0;) {
        const long start = end > kBlock ? end - kBlock : 0;
        std::memcpy(local, bytes + static_cast<size_t>(start) * width, static_cast<size_t>(end - start) * width);
        T *__restrict out = buf + start;
        const unsigned char *__restrict in = local;
        for (long k = 0; k < end - start; ++k) out[k] = conv(in + static_cast<size_t>(k) * width);
        end = start;
    }
}

template <class T>
inline void zeroFrom(T *data, long from, long length) {
    for (long k = from; k < length; ++k) data[k] = T(0);
}

// The element-by-element reading of the conversion readers: the first element missing gives 0
// with the buffer untouched; after that every element is tried, a missing one stored as 0 and not
// counted. Whole runs are handed to stdio at once: the values, the count and the stream position
// are those of one read per element. After a short read at end of file every later read would
// yield nothing too (end of file is sticky in stdio), so the rest is filled without asking;
// after a read error the remaining elements are tried one by one.
template <class T, class Conv>
long readEachElement(T *data, size_t width, long length, FILE *fp, Conv conv) {
    static_assert(sizeof(T) >= 1, "element type");
    const long got = readWhole(data, width, length, fp);
    if (got == 0) return 0;
    expandInPlace(data, width, got, conv);
    if (got == length) return got;
    long count = got;
    data[got] = T(0);  // the element whose read came back short
    if (std::feof(fp)) {
        zeroFrom(data, got + 1, length);
        return count;
    }
    for (long k = got + 1; k < length; ++k) {
        unsigned char one[8];
        if (std::fread(one, width, 1, fp) == 1) {
            data[k] = conv(one);
            ++count;
        } else {
            data[k] = T(0);
        }
    }
    return count;
}

// ---- Writing loop ------------------------------------------------------------------------------

// Element write: fill(first, n, out) stores elements first to first + n - 1 as width bytes each
// at out. Elements are converted into a local buffer and handed to stdio a chunk at a time;
// writing stops at the first chunk that stdio does not take whole, and the result counts the
// whole elements that it took. The caller's array is only read.
template <class Fill>
long writeEachChunk(long length, size_t width, FILE *fp, Fill fill) {
    if (fp == nullptr) return 0;
    unsigned char buf[kChunkBytes];
    // Chunks of whole 4096-byte blocks where they fit, so that stdio passes them on in one write.
    const size_t blockElems = kChunkBytes / (4096 * width) * 4096;
    const long per = static_cast<long>(blockElems > 0 ? blockElems : kChunkBytes / width);
    long written = 0;
    while (written < length) {
        const long n = length - written < per ? length - written : per;
        fill(written, n, buf);
        const size_t put = std::fwrite(buf, width, static_cast<size_t>(n), fp);
        written += static_cast<long>(put);
        if (static_cast<long>(put) < n) break;
    }
    return written;
}

// The same with enc(k, out) storing element k.
template <class Enc>
long writeEachElement(long length, size_t width, FILE *fp, Enc enc) {
    return writeEachChunk(length, width, fp, [&enc, width](long first, long n, unsigned char *out) {
        for (long i = 0; i < n; ++i) enc(first + i, out + static_cast<size_t>(i) * width);
    });
}

// data[k] * weight rounded by round32, each word stored by pack(word, out) in width bytes.
template <class Pack>
long writeRounded(const double *data, long length, double weight, size_t width, FILE *fp, Pack pack) {
    return writeEachChunk(length, width, fp, [data, weight, width, &pack](long first, long n, unsigned char *out) {
        constexpr long kWords = 1024;
        int32_t words[kWords];
        for (long done = 0; done < n; done += kWords) {
            const long m = n - done < kWords ? n - done : kWords;
            round32Block(data + first + done, weight, m, words);
            unsigned char *o = out + static_cast<size_t>(done) * width;
            for (long i = 0; i < m; ++i) pack(words[i], o + static_cast<size_t>(i) * width);
        }
    });
}

// Block write: one write of length elements straight from data (0 for a NULL stream).
inline long writeBlock(const void *data, size_t width, long length, FILE *fp) {
    if (fp == nullptr) return 0;
    return static_cast<long>(std::fwrite(data, width, static_cast<size_t>(length), fp));
}

}  // namespace zu_sample

#endif  // ZU_SAMPLE_IO_H
