// 8-bit linear samples and G.711 u-law and A-law codes to and from 16-bit samples, and the
// conversions between the two laws by table. The coders are pure functions; the readers and
// writers move one byte per sample through the caller's stream.
#include <cstdint>
#include <cstdio>

#include "zuBase.h"
#include "zuFile.h"
#include "sample_io.h"

namespace {

constexpr int kULawBias = 0x84;  // 132
constexpr int kSegEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};

// A-law to u-law, indexed by the code without its sign bit (even bits inverted).
constexpr unsigned char kA2U[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,
    24,  25,  26,  27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,
    36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  48,  49,  49,
    50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  79,
    80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// u-law to A-law, each value one more than the A-law code.
constexpr unsigned char kU2A[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,
    9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
    25,  27,  29,  31,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,
    46,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
    81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,
    97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};

// The first segment whose end is m or more, or 8 when m is above the last one.
int segmentOf(int64_t m) {
    int s = 0;
    while (s < 8 && kSegEnd[s] < m) ++s;
    return s;
}

// Arithmetic shift right (floor division by 2^n), spelled out for negative values.
int64_t shiftDown(int64_t v, int n) { return v >= 0 ? v >> n : -((-v - 1) >> n) - 1; }

// Readers: one byte per sample, read element by element as the conversion readers do.
template <class Conv>
long readBytes(short *data, long length, FILE *fp, Conv conv) {
    if (data == nullptr || length <= 0) return 0;
    return zu_sample::readEachElement(data, 1, length, fp, conv);
}

template <class Enc>
long writeBytes(const short *data, long length, FILE *fp, Enc enc) {
    if (data == nullptr || length <= 0) return 0;
    return zu_sample::writeEachElement(length, 1, fp, [data, enc](long k, unsigned char *out) { *out = enc(data[k]); });
}

}  // namespace

extern "C" {

int zuULaw2Linear(unsigned char u_val) {
    const int w = 255 - u_val;
    int t = ((w & 0x0F) << 3) + kULawBias;
    t <<= (w >> 4) & 7;
    return (u_val & 0x80) ? t - kULawBias : kULawBias - t;
}

unsigned char zuLinear2ULaw(int pcm_val) {
    // 64-bit arithmetic: every int is accepted, INT_MIN included.
    const int64_t p = pcm_val;
    const int64_t m = p < 0 ? kULawBias - p : p + kULawBias;
    const int mask = p < 0 ? 0x7F : 0xFF;
    const int s = segmentOf(m);
    if (s >= 8) return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>(((s << 4) | static_cast<int>((m >> (s + 3)) & 0x0F)) ^ mask);
}

int zuALaw2Linear(unsigned char a_val) {
    const int w = a_val ^ 0x55;
    int t = (w & 0x0F) << 4;
    const int s = (w >> 4) & 7;
    if (s == 0)
        t += 8;
    else if (s == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (s - 1);
    return (a_val & 0x80) ? t : -t;
}

unsigned char zuLinear2ALaw(int pcm_val) {
    const int64_t p = pcm_val;
    const int mask = p >= 0 ? 0xD5 : 0x55;
    // Inputs from -1 to -7 make m negative; the shifts below are then arithmetic.
    const int64_t m = p >= 0 ? p : -p - 8;
    const int s = segmentOf(m);
    if (s >= 8) return static_cast<unsigned char>(0x7F ^ mask);
    int code = s << 4;
    code |= static_cast<int>(shiftDown(m, s < 2 ? 4 : s + 3) & 0x0F);
    return static_cast<unsigned char>((code ^ mask) & 0xFF);
}

unsigned char zuALaw2ULaw(unsigned char aval) {
    return static_cast<unsigned char>((aval & 0x80) ? (0xFF ^ kA2U[aval ^ 0xD5]) : (0x7F ^ kA2U[aval ^ 0x55]));
}

unsigned char zuULaw2ALaw(unsigned char uval) {
    return static_cast<unsigned char>((uval & 0x80) ? (0xD5 ^ (kU2A[0xFF ^ uval] - 1))
                                                    : (0x55 ^ (kU2A[0x7F ^ uval] - 1)));
}

long zuFReadByte(short *data, long length, FILE *fp) {
    return readBytes(data, length, fp, [](const unsigned char *p) { return static_cast<short>((p[0] - 128) * 256); });
}

long zuFReadSignedByte(short *data, long length, FILE *fp) {
    return readBytes(data, length, fp,
                     [](const unsigned char *p) { return static_cast<short>(static_cast<signed char>(p[0]) * 256); });
}

long zuFReadULaw(short *data, long length, FILE *fp) {
    return readBytes(data, length, fp, [](const unsigned char *p) { return static_cast<short>(zuULaw2Linear(p[0])); });
}

long zuFReadALaw(short *data, long length, FILE *fp) {
    return readBytes(data, length, fp, [](const unsigned char *p) { return static_cast<short>(zuALaw2Linear(p[0])); });
}

long zuFWriteByte(short *data, long length, FILE *fp) {
    // The division truncates toward zero, so -255 to 255 all give 128.
    return writeBytes(data, length, fp, [](short v) { return static_cast<unsigned char>((v / 256 + 128) & 0xFF); });
}

long zuFWriteSignedByte(short *data, long length, FILE *fp) {
    return writeBytes(data, length, fp, [](short v) { return static_cast<unsigned char>(static_cast<signed char>(v / 256)); });
}

long zuFWriteULaw(short *data, long length, FILE *fp) {
    return writeBytes(data, length, fp, [](short v) { return zuLinear2ULaw(v); });
}

long zuFWriteALaw(short *data, long length, FILE *fp) {
    return writeBytes(data, length, fp, [](short v) { return zuLinear2ALaw(v); });
}

}  // extern "C"
