// Sample words by bit depth: their size and full-scale factor, and whole-buffer conversions
// between double samples and integer or floating-point words, with or without clipping.
// One pass per buffer, no allocation, no state besides the debug output.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zuBase.h"
#include "sample/sample_io.h"

namespace {

// Moves sample buffers between doubles and stored words of a given bit depth. The depth selects
// the word type, and the functions that take a maximum turn it into a weight from the depth's
// full-scale factor. The weighted functions then check the arguments and run the loop for that
// word, and the untyped entry points only cast the byte buffer. Weighting comes before rounding,
// and the clipped variants limit integer results between the two. Lengths count samples, not
// bytes.
enum class Word { int16, int32, float32, float64 };

// Depths below 24 share the 16-bit word, so 8-bit samples also take two bytes each. Depth 24 sits
// in a 32-bit word, 33 stands for single-precision float and 64 for double.
Word wordOf(int samp_bit) {
    if (samp_bit <= 23) return Word::int16;
    if (samp_bit <= 32) return Word::int32;
    if (samp_bit <= 63) return Word::float32;
    return Word::float64;
}

// A NaN fails both comparisons and comes back unchanged.
double limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Stores or loads word k of a byte buffer that may have any alignment.
template <class T>
void putWord(char *odata, long k, T v) {
    std::memcpy(odata + static_cast<size_t>(k) * sizeof(T), &v, sizeof v);
}
// The index counts words: for a 32-bit type, k = 3 reads bytes 12 to 15. Copying the bytes avoids
// dereferencing a T pointer at an address that may not be aligned for it.
template <class T>
T getWord(const char *idata, long k) {
    T v;
    std::memcpy(&v, idata + static_cast<size_t>(k) * sizeof(T), sizeof v);
    return v;
}

// The converters return 0 in this case and leave the output untouched.
bool refused(const void *a, const void *b, long length) { return a == nullptr || b == nullptr || length < 1; }

// Each range uses the factor of its lowest depth, 2 to the power of depth minus 1: 8 gives 128, 16
// gives 32768, and 20 also gives 32768. Depths below 8 and the floating-point depths get 1.0, so
// their values are not scaled.
double factorOf(int samp_bit) {
    double factor = 1.0;
    if (samp_bit >= 8 && samp_bit <= 15)
        factor = 128.0;
    else if (samp_bit >= 16 && samp_bit <= 23)
        factor = 32768.0;
    else if (samp_bit >= 24 && samp_bit <= 31)
        factor = 8388608.0;
    else if (samp_bit == 32)
        factor = 2147483648.0;
    zuDebug(50, "zuGetDoubleNormalizeFactor", "factor = %f\n", factor);
    return factor;
}

}  // namespace

extern "C" {

// Depths 32 and 33 both take 4 bytes, so only the flag tells integer words from floating-point
// ones. The flag pointer may be NULL.
int zuGetBitByte(int samp_bit, zuBool *float_flag) {
    const bool is_float = samp_bit >= 33;
    if (float_flag != nullptr) *float_flag = is_float ? ZU_TRUE : ZU_FALSE;
    if (samp_bit <= 23) return 2;
    if (samp_bit <= 33) return 4;
    return 8;
}

double zuGetBitNormalizeFactor(int samp_bit) { return factorOf(samp_bit); }

// Stores without limiting, so the caller must keep weighted values within the word's range. The
// output needs length times the word size: 100 samples at depth 24 take 400 bytes. The input is
// read as doubles and must be aligned for them, while the output may have any alignment.
long _zuConvertDoubleToBitWeighted(double *idata, long length, char *odata, int samp_bit, double weight) {
    if (refused(idata, odata, length)) return 0;
    const Word word = wordOf(samp_bit);
    // Nothing would change in this case, so the bytes are copied as they are. memmove also allows
    // the two buffers to overlap.
    if (word == Word::float64 && weight == 1.0) {
        std::memmove(odata, idata, static_cast<size_t>(length) * sizeof(double));
        return length;
    }
    switch (word) {
        // Going through uint16_t keeps the low 16 bits, so an oversized value wraps instead of
        // saturating: 40000 is stored as -25536.
        case Word::int16:
            for (long k = 0; k < length; ++k)
                putWord(odata, k, static_cast<int16_t>(static_cast<uint16_t>(zu_sample::round32(idata[k] * weight))));
            break;
        // Depth 24 values are not shifted up within the word: a weighted 4194304, half of full
        // scale, is stored as that number.
        case Word::int32:
            for (long k = 0; k < length; ++k) putWord(odata, k, zu_sample::round32(idata[k] * weight));
            break;
        case Word::float32:
            for (long k = 0; k < length; ++k) putWord(odata, k, static_cast<float>(idata[k] * weight));
            break;
        case Word::float64:
            for (long k = 0; k < length; ++k) putWord(odata, k, idata[k] * weight);
            break;
    }
    return length;
}

// max is the input value that means full scale, and it must not be 0. At depth 16 with max 1.0 the
// weight is 32768, so 0.5 becomes 16384. A sample equal to max becomes 32768, one above the 16-bit
// top, and wraps to -32768; the clipped variant stores 32767.
long _zuConvertDoubleToBit(double *idata, long length, char *odata, int samp_bit, double max) {
    const double weight = factorOf(samp_bit) / max;
    return _zuConvertDoubleToBitWeighted(idata, length, odata, samp_bit, weight);
}

// Takes the same steps as the unclipped version, but integer results saturate. The limit is
// applied to the double before rounding, so that the rounding step receives a value the word can
// hold.
long _zuConvertDoubleToClippedBitWeighted(double *idata, long length, char *odata, int samp_bit, double weight) {
    if (refused(idata, odata, length)) return 0;
    const Word word = wordOf(samp_bit);
    if (word == Word::float64 && weight == 1.0) {
        std::memmove(odata, idata, static_cast<size_t>(length) * sizeof(double));
        return length;
    }
    switch (word) {
        case Word::int16:
            // The 16-bit word's limits whatever the depth: an 8-bit depth is limited at 16 bits too.
            for (long k = 0; k < length; ++k)
                putWord(odata, k, static_cast<int16_t>(zu_sample::round32(limit(idata[k] * weight, -32768.0, 32767.0))));
            break;
        // Depths 24 to 31 use the 24-bit limits although the word has room for more. At depth 24
        // with weight 8388608, a sample of 1.0 gives 8388608 and is stored as 8388607.
        case Word::int32: {
            const double lo = samp_bit == 32 ? -2147483648.0 : -8388608.0;
            const double hi = samp_bit == 32 ? 2147483647.0 : 8388607.0;
            for (long k = 0; k < length; ++k) putWord(odata, k, zu_sample::round32(limit(idata[k] * weight, lo, hi)));
            break;
        }
        // Floating-point words can hold positive full scale exactly, so the limits are symmetric
        // here, unlike the integer ones.
        case Word::float32:
            for (long k = 0; k < length; ++k)
                putWord(odata, k, static_cast<float>(limit(static_cast<float>(idata[k] * weight), -1.0, 1.0)));
            break;
        case Word::float64:
            for (long k = 0; k < length; ++k) putWord(odata, k, limit(idata[k] * weight, -1.0, 1.0));
            break;
    }
    return length;
}

// At depth 16 with max 1.0, an input of 1.0 is stored as 32767 and -1.0 as -32768. As in the
// unclipped version, max must not be 0.
long _zuConvertDoubleToClippedBit(double *idata, long length, char *odata, int samp_bit, double max) {
    const double weight = factorOf(samp_bit) / max;
    return _zuConvertDoubleToClippedBitWeighted(idata, length, odata, samp_bit, weight);
}

// Input bytes may have any alignment, but the output is written as doubles and must be aligned.
// Narrower words must not share memory with the output: writing the first double covers 8 bytes,
// which would destroy 16-bit words 1 to 3 before they are read.
long _zuConvertBitToDoubleWeighted(char *idata, long length, double *odata, int samp_bit, double weight) {
    if (refused(idata, odata, length)) return 0;
    const Word word = wordOf(samp_bit);
    if (word == Word::float64 && weight == 1.0) {
        std::memmove(odata, idata, static_cast<size_t>(length) * sizeof(double));
        return length;
    }
    switch (word) {
        case Word::int16:
            for (long k = 0; k < length; ++k) odata[k] = getWord<int16_t>(idata, k) * weight;
            break;
        case Word::int32:
            for (long k = 0; k < length; ++k) odata[k] = getWord<int32_t>(idata, k) * weight;
            break;
        case Word::float32:
            for (long k = 0; k < length; ++k) odata[k] = static_cast<double>(getWord<float>(idata, k)) * weight;
            break;
        case Word::float64:
            for (long k = 0; k < length; ++k) odata[k] = getWord<double>(idata, k) * weight;
            break;
    }
    return length;
}

// The weight is the inverse of the one used for storing, so the same depth and max undo the
// scaling. At depth 16 with max 1.0, 16384 becomes 0.5 and -32768 becomes -1.0.
long _zuConvertBitToDouble(char *idata, long length, double *odata, int samp_bit, double max) {
    const double weight = max / factorOf(samp_bit);
    return _zuConvertBitToDoubleWeighted(idata, length, odata, samp_bit, weight);
}

long zuConvertDoubleToBitWeighted(double *idata, long length, void *odata, int samp_bit, double weight) {
    return _zuConvertDoubleToBitWeighted(idata, length, static_cast<char *>(odata), samp_bit, weight);
}
long zuConvertDoubleToBit(double *idata, long length, void *odata, int samp_bit, double max) {
    return _zuConvertDoubleToBit(idata, length, static_cast<char *>(odata), samp_bit, max);
}
long zuConvertDoubleToClippedBitWeighted(double *idata, long length, void *odata, int samp_bit, double weight) {
    return _zuConvertDoubleToClippedBitWeighted(idata, length, static_cast<char *>(odata), samp_bit, weight);
}
long zuConvertDoubleToClippedBit(double *idata, long length, void *odata, int samp_bit, double max) {
    return _zuConvertDoubleToClippedBit(idata, length, static_cast<char *>(odata), samp_bit, max);
}
long zuConvertBitToDoubleWeighted(void *idata, long length, double *odata, int samp_bit, double weight) {
    return _zuConvertBitToDoubleWeighted(static_cast<char *>(idata), length, odata, samp_bit, weight);
}
long zuConvertBitToDouble(void *idata, long length, double *odata, int samp_bit, double max) {
    return _zuConvertBitToDouble(static_cast<char *>(idata), length, odata, samp_bit, max);
}

}  // extern "C"
