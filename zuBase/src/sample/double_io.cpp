// Integer and floating-point file samples to and from double buffers with a weight, the choice of
// file format by bit depth with its full-scale factor, frames that begin with zeros, and the
// narrowing of 32- and 24-bit words to 16-bit samples. Streams are never positioned or closed.
#include <cstdint>
#include <cstdio>

#include "zuBase.h"
#include "zuFile.h"
#include "sample_io.h"

using zu_sample::readEachElement;
using zu_sample::writeEachElement;

namespace {

// Converts file samples to weighted doubles and back, one element at a time. The plain functions
// call the weighted ones with 1.0, and those pass a small decoding or encoding lambda to the
// shared loops of zu_sample. The Bit functions sit on top: they derive the weight from max and the
// bit depth, then choose the element format. A nonzero swap asks for reversed bytes. Null data or
// a length of 0 or less gives 0, mostly through this test, and a depth below 16 gives -1 once
// there are samples to convert.
bool refused(const void *data, long length) { return data == nullptr || length <= 0; }

// The 4-byte (long24 false) or 3-byte (long24 true) signed element read, times weight.
long readLong2432ToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp, bool long24) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    if (long24)
        return readEachElement(data, 3, length, fp, [sw, weight](const unsigned char *p) {
            return static_cast<double>(zu_sample::get24s(p, sw)) * weight;
        });
    return readEachElement(data, 4, length, fp, [sw, weight](const unsigned char *p) {
        // The cast to int32_t restores the sign before widening: 0xFFFFFFFF becomes -1, not
        // 4294967295.
        return static_cast<double>(static_cast<int32_t>(zu_sample::get32(p, sw))) * weight;
    });
}

// The Long32 form reads each element as zuFReadLong32 does with a length of 1, debug lines
// included; while those lines are not being written the faster Long path gives the same values.
long readLong32EachToDouble(double *data, long length, double weight, int swap, FILE *fp) {
    // Expects non-null data and a length of at least 1, which the caller has checked. If the first
    // read fails, data stays untouched and the result is 0. A later failure puts 0.0 in its slot
    // and the loop goes on, so with a length of 4 and two readable elements, data[2] and data[3]
    // are zero and the result is 2.
    long v = 0;
    if (zuFReadLong32(&v, 1, swap, fp) != 1) return 0;
    data[0] = static_cast<double>(v) * weight;
    long count = 1;
    for (long k = 1; k < length; ++k) {
        if (zuFReadLong32(&v, 1, swap, fp) == 1) {
            data[k] = static_cast<double>(v) * weight;
            ++count;
        } else {
            data[k] = 0.0;
        }
    }
    return count;
}

// The integer writers: data[k] * weight rounded (floor of x + 0.5) to a 32-bit integer, of which
// the low bytes are written. Finite values beyond the file sample's range wrap in those bytes;
// not-a-number gives 0 and values beyond the 32-bit range (infinities included) saturate.
long writeDoubleToLong2432Weighted(double *data, long length, double weight, int swap, FILE *fp, bool long24) {
    // With weight 1, 2.5 is written as 3 and -2.5 as -2, because the floor is taken after adding
    // 0.5.
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    if (long24)
        return zu_sample::writeRounded(data, length, weight, 3, fp, [sw](int32_t word, unsigned char *out) {
            zu_sample::put24(static_cast<uint32_t>(word), sw, out);
        });
    return zu_sample::writeRounded(data, length, weight, 4, fp, [sw](int32_t word, unsigned char *out) {
        zu_sample::put32(static_cast<uint32_t>(word), sw, out);
    });
}

// Each word (its 4 bytes reversed first when swap is set) times scale, rounded, written as the low
// 16 bits of the integer in the machine's order.
long writeLongValueToShort(long *data, long length, int swap, FILE *fp, double scale) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    return writeEachElement(length, 2, fp, [data, sw, scale](long k, unsigned char *out) {
        // The swapped word is a local copy, so the caller's buffer keeps its byte order. swap
        // concerns these input words alone; the false passed to put16 keeps the output in machine
        // order.
        const long word = sw ? zu_sample::swapLongWord(data[k]) : data[k];
        zu_sample::put16(static_cast<uint16_t>(zu_sample::round32(static_cast<double>(word) * scale)), false, out);
    });
}

}  // namespace

extern "C" {

long zuFReadShortToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    return readEachElement(data, 2, length, fp, [sw, weight](const unsigned char *p) {
        // Through int16_t the bit pattern 0x8000 becomes -32768 rather than 32768.
        return static_cast<double>(static_cast<int16_t>(zu_sample::get16(p, sw))) * weight;
    });
}

long zuFReadLongToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    // The file element is 4 bytes here, whatever the width of long on the machine.
    return readLong2432ToDoubleWeighted(data, length, weight, swap, fp, false);
}

long zuFReadLong32ToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    // The null and length test has to come first, since the element-by-element reader stores into
    // data[0] without checking.
    if (zuGetDebugLevel() >= 100) return readLong32EachToDouble(data, length, weight, swap, fp);
    return readLong2432ToDoubleWeighted(data, length, weight, swap, fp, false);
}

long zuFReadLong24ToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    return readLong2432ToDoubleWeighted(data, length, weight, swap, fp, true);
}

long zuFReadFloatToDoubleWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    return readEachElement(data, 4, length, fp, [sw, weight](const unsigned char *p) {
        return static_cast<double>(zu_sample::getFloat(p, sw)) * weight;
    });
}

long zuFReadShortToDouble(double *data, long length, int swap, FILE *fp) {
    // A weight of 1.0 changes no integer sample, as a double holds every 32-bit integer exactly.
    return zuFReadShortToDoubleWeighted(data, length, 1.0, swap, fp);
}
long zuFReadLongToDouble(double *data, long length, int swap, FILE *fp) {
    return zuFReadLongToDoubleWeighted(data, length, 1.0, swap, fp);
}
long zuFReadLong32ToDouble(double *data, long length, int swap, FILE *fp) {
    return zuFReadLong32ToDoubleWeighted(data, length, 1.0, swap, fp);
}
long zuFReadLong24ToDouble(double *data, long length, int swap, FILE *fp) {
    return zuFReadLong24ToDoubleWeighted(data, length, 1.0, swap, fp);
}
long zuFReadFloatToDouble(double *data, long length, int swap, FILE *fp) {
    return zuFReadFloatToDoubleWeighted(data, length, 1.0, swap, fp);
}

long zuFWriteDoubleToShortWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    return zu_sample::writeRounded(data, length, weight, 2, fp, [sw](int32_t word, unsigned char *out) {
        // Keeps the low 16 bits, so a rounded 40000 is stored as 40000 - 65536 = -25536. Callers
        // that want clipping must do it beforehand.
        zu_sample::put16(static_cast<uint16_t>(word), sw, out);
    });
}

long zuFWriteDoubleToLongWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    return writeDoubleToLong2432Weighted(data, length, weight, swap, fp, false);
}

long zuFWriteDoubleToLong32Weighted(double *data, long length, double weight, int swap, FILE *fp) {
    return writeDoubleToLong2432Weighted(data, length, weight, swap, fp, false);
}

long zuFWriteDoubleToLong24Weighted(double *data, long length, double weight, int swap, FILE *fp) {
    return writeDoubleToLong2432Weighted(data, length, weight, swap, fp, true);
}

long zuFWriteDoubleToFloatWeighted(double *data, long length, double weight, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    const bool sw = swap != 0;
    return writeEachElement(length, 4, fp, [data, weight, sw](long k, unsigned char *out) {
        // The product is formed in double and narrowed once; nothing is rounded to an integer on
        // this path.
        zu_sample::putFloat(static_cast<float>(data[k] * weight), sw, out);
    });
}

long zuFWriteDoubleToShort(double *data, long length, int swap, FILE *fp) {
    return zuFWriteDoubleToShortWeighted(data, length, 1.0, swap, fp);
}
long zuFWriteDoubleToLong(double *data, long length, int swap, FILE *fp) {
    return zuFWriteDoubleToLongWeighted(data, length, 1.0, swap, fp);
}
long zuFWriteDoubleToLong32(double *data, long length, int swap, FILE *fp) {
    return zuFWriteDoubleToLong32Weighted(data, length, 1.0, swap, fp);
}
long zuFWriteDoubleToLong24(double *data, long length, int swap, FILE *fp) {
    return zuFWriteDoubleToLong24Weighted(data, length, 1.0, swap, fp);
}
long zuFWriteDoubleToFloat(double *data, long length, int swap, FILE *fp) {
    return zuFWriteDoubleToFloatWeighted(data, length, 1.0, swap, fp);
}

long zuFReadBitToDoubleWeighted(double *data, long length, double weight, int samp_bit, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    // The tests run from the highest depth down, and each relies on the ones before it. Depths
    // between the usual ones take the next lower format, except that 33 to 63 mean float: 20 reads
    // 2-byte samples, 24 to 31 read 3-byte ones and 48 reads floats.
    if (samp_bit >= 64) return zuFReadDoubleWeighted(data, length, weight, swap, fp);
    if (samp_bit >= 33) return zuFReadFloatToDoubleWeighted(data, length, weight, swap, fp);
    if (samp_bit == 32) return zuFReadLong32ToDoubleWeighted(data, length, weight, swap, fp);
    if (samp_bit >= 24) return zuFReadLong24ToDoubleWeighted(data, length, weight, swap, fp);
    if (samp_bit >= 16) return zuFReadShortToDoubleWeighted(data, length, weight, swap, fp);
    return -1;
}

long zuFReadBitToDouble(double *data, long length, double max, int samp_bit, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    if (samp_bit < 16) return -1;
    // Scales so that a file value equal to the factor becomes max. The depth is tested first, so
    // the factor is requested just for depths that have a format.
    return zuFReadBitToDoubleWeighted(data, length, max / zuGetBitNormalizeFactor(samp_bit), samp_bit, swap, fp);
}

long zuFReadFrameBit(double *data, long length, long shift, double max, int samp_bit, int swap, FILE *fp) {
    if (data == nullptr) return 0;
    // A negative shift means the frame starts before the data: with length 400 and shift -100, 100
    // zeros are stored, 300 samples are read after them and the full result is 400. A positive
    // shift has no effect here, and the stream is read from where it stands.
    long offset = 0;
    if (shift < 0) {
        // The leading zeros never reach beyond the frame, however large the shift.
        if (length > 0) offset = shift < -length ? length : -shift;
        for (long k = 0; k < offset; ++k) data[k] = 0.0;
    }
    // A frame made up wholly of zeros returns before the depth is looked at and without reading:
    // length 400 with shift -1000 gives 400.
    if (length - offset <= 0) return offset;
    if (samp_bit < 16) return -1;
    const double weight = max / zuGetBitNormalizeFactor(samp_bit);
    const long got = zuFReadBitToDoubleWeighted(data + offset, length - offset, weight, samp_bit, swap, fp);
    // An error must pass through unchanged; adding 100 leading zeros to -1 would give 99, which
    // looks like a sample count.
    return got < 0 ? got : got + offset;
}

long zuFWriteDoubleToBitWeighted(double *data, long length, double weight, int samp_bit, int swap, FILE *fp) {
    // Uses the same depth ranges as zuFReadBitToDoubleWeighted; the two must change together, or a
    // file written at some depth would be read back in another format.
    if (refused(data, length)) return 0;
    if (samp_bit >= 64) return zuFWriteDoubleWeighted(data, length, weight, swap, fp);
    if (samp_bit >= 33) return zuFWriteDoubleToFloatWeighted(data, length, weight, swap, fp);
    if (samp_bit == 32) return zuFWriteDoubleToLong32Weighted(data, length, weight, swap, fp);
    if (samp_bit >= 24) return zuFWriteDoubleToLong24Weighted(data, length, weight, swap, fp);
    if (samp_bit >= 16) return zuFWriteDoubleToShortWeighted(data, length, weight, swap, fp);
    return -1;
}

long zuFWriteDoubleToBit(double *data, long length, double max, int samp_bit, int swap, FILE *fp) {
    if (refused(data, length)) return 0;
    if (samp_bit < 16) return -1;
    double weight;
    // Depths above 32 are written as floating point with max mapped to 1.0, so for max 2.0 a
    // sample of 1.0 is stored as 0.5; a max of 0 leaves samples unscaled. Integer depths map max
    // to the factor instead.
    if (samp_bit > 32)
        weight = max == 0.0 ? 1.0 : 1.0 / max;
    else
        weight = zuGetBitNormalizeFactor(samp_bit) / max;
    return zuFWriteDoubleToBitWeighted(data, length, weight, samp_bit, swap, fp);
}

long zuFWriteLong32ToShort(long *data, long length, int swap, FILE *fp) {
    // Dividing by 65536 keeps the upper half of a 32-bit word: 0x12340000 becomes 0x1234.
    return writeLongValueToShort(data, length, swap, fp, 1.0 / 65536.0);
}

long zuFWriteLong24ToShort(long *data, long length, int swap, FILE *fp) {
    // A 24-bit value loses its lowest 8 bits, with rounding: 0x123400 becomes 0x1234.
    return writeLongValueToShort(data, length, swap, fp, 1.0 / 256.0);
}

}  // extern "C"
