// Raw sample files judged by programs we did not write: sox and ffmpeg read what our writers
// wrote (every format, both byte orders) and convert it to a plain 32-bit or 64-bit little-endian
// form whose bytes must be exactly those of the input signal; and they write each format from
// that plain form for our readers, whose values must be the signal's. u-law and A-law: the tools
// decode all 256 codes as ours do, and decoded levels survive our encoders and theirs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "sample_test_util.h"
#include "test_signal.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zu_test_support.h"

using zutest::shellQuote;

namespace {

using Values = std::vector<double>;
using Writer = std::function<long(const Values &, int, FILE *)>;
using Reader = std::function<long(Values &, long, int, FILE *)>;

// One row of the test matrix: how both tools name a raw format, and which module functions write
// and read it. Writers take the signal in the format's own units and readers give it back in those
// units, so a single expected signal serves the whole row.
struct Format {
    std::string ffmpeg;  // ffmpeg's raw format name
    std::string sox;     // sox's encoding options for it
    // The word width in the file can be smaller: the u-law and A-law rows say 16 because their
    // one-byte codes decode to 16-bit levels.
    int bits;            // significant bits (canonical 32-bit words hold them at the top); 0: floating point
    bool little;         // file byte order (the one-byte formats: true)
    std::vector<std::pair<std::string, Writer>> writers;
    std::vector<std::pair<std::string, Reader>> readers;
};

// Wraps a writer that takes an array of T. The scale turns signal units into what fn expects and
// must undo fn's own scaling: an 8-bit sample of -128 with scale 256 is handed over as the 16-bit
// level -32768.
template <class T, class Fn>
Writer typed(Fn fn, double scale = 1.0) {
    return [fn, scale](const Values &v, int swap, FILE *fp) {
        std::vector<T> data;
        for (double x : v) {
            // Integers go through long long, so that negative values wrap into unsigned types.
            if constexpr (std::is_integral<T>::value)
                data.push_back(static_cast<T>(static_cast<long long>(x * scale)));
            else
                data.push_back(static_cast<T>(x * scale));
        }
        // fn gets a non-const pointer to a copy made for this call, so whatever it does to its
        // buffer, the signal stays intact for the next writer and for the expected bytes.
        return fn(data.data(), static_cast<long>(data.size()), swap, fp);
    };
}
// Same adapter for writers that take doubles. The scales used with it are powers of two, so the
// multiplication is exact for these signals and no rounding of the test's own gets into the byte
// comparison.
template <class Fn>
Writer doubles(Fn fn, double scale = 1.0) {
    return [fn, scale](const Values &v, int swap, FILE *fp) {
        Values data;
        for (double x : v) data.push_back(x * scale);
        return fn(data.data(), static_cast<long>(data.size()), swap, fp);
    };
}
// Here the scale is applied after reading, to bring what fn delivers back to signal units.
template <class T, class Fn>
Reader typedReader(Fn fn, double scale = 1.0) {
    return [fn, scale](Values &out, long n, int swap, FILE *fp) {
        std::vector<T> data(static_cast<size_t>(n));
        const long got = fn(data.data(), n, swap, fp);
        out.clear();
        // Only the samples counted by fn are passed on, so padding beyond the end of the stream
        // never reaches the comparison. A count of -1 or 0 leaves out empty.
        for (long k = 0; k < got; ++k) out.push_back(static_cast<double>(data[k]) * scale);
        return got;
    };
}
template <class Fn>
Reader doubleReader(Fn fn, double scale = 1.0) {
    return [fn, scale](Values &out, long n, int swap, FILE *fp) {
        out.assign(static_cast<size_t>(n), 0.0);
        const long got = fn(out.data(), n, swap, fp);
        // A negative count, as the depth dispatch gives for a refused depth, must not reach the
        // cast: -1 as size_t would ask for an enormous vector.
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        for (double &x : out) x *= scale;
        return got;
    };
}
// Adapters for the functions without a swap argument.
template <class T>
auto noSwap(long (*fn)(T *, long, FILE *)) {
    // The swap value is accepted and dropped: these functions handle one-byte samples, which have
    // no byte order.
    return [fn](T *d, long n, int, FILE *fp) { return fn(d, n, fp); };
}

// Builds the table that all three tests walk through. Where a function scales by a maximum or a
// weight, the row feeds it data with the inverse scale, so that each writer of a format must
// produce the same file and each reader the same values.
std::vector<Format> formats() {
    std::vector<Format> v;
    for (bool little : {true, false}) {
        const std::string e = little ? "le" : "be", so = little ? " -L" : " -B";
        v.push_back({"s16" + e, "-e signed -b 16" + so, 16, little,
                     {{"Short", typed<short>(zuFWriteShort)},
                      {"DoubleToShort", doubles(zuFWriteDoubleToShort)},
                      {"DoubleToBit16", doubles([](double *d, long n, int s, FILE *fp) {
                           // With max 1.0 the full scale of 32768 stands for 1.0. Sample 16384 is
                           // passed as 16384 / 32768 = 0.5 and must be written as 16384 again.
                           return zuFWriteDoubleToBit(d, n, 1.0, 16, s, fp);
                       }, 1.0 / 32768)}},
                     {{"Short", typedReader<short>(zuFReadShort)},
                      {"ShortToDouble", doubleReader(zuFReadShortToDouble)},
                      {"BitToDouble16", doubleReader([](double *d, long n, int s, FILE *fp) {
                           // A max equal to the full scale of the depth makes the weight 1, so the
                           // values come back as plain integers and need no scale in the adapter.
                           return zuFReadBitToDouble(d, n, 32768.0, 16, s, fp);
                       })}}});
        v.push_back({"s24" + e, "-e signed -b 24" + so, 24, little,
                     {{"Long24", typed<long>(zuFWriteLong24)},
                      {"ULong24", typed<unsigned long>([](unsigned long *d, long n, int s, FILE *fp) {
                           // Negative samples arrive wrapped into unsigned long. Their low three
                           // bytes are still the 24-bit two's complement pattern, FF FF FF for -1,
                           // so the expected file is the same as for the signed writer.
                           return zuFWriteULong24(d, n, s, fp);
                       })},
                      {"DoubleToLong24", doubles(zuFWriteDoubleToLong24)},
                      {"DoubleToBit24", doubles([](double *d, long n, int s, FILE *fp) {
                           // A max other than 1 shows whether the division by it takes place:
                           // sample 4194304 is passed as 1.0, and 1.0 / 2.0 * 8388608 gives
                           // 4194304 again.
                           return zuFWriteDoubleToBit(d, n, 2.0, 24, s, fp);
                       }, 2.0 / 8388608)}},
                     {{"Long24", typedReader<long>(zuFReadLong24)},
                      {"Long24ToDouble", doubleReader(zuFReadLong24ToDouble)},
                      {"BitToDouble24", doubleReader([](double *d, long n, int s, FILE *fp) {
                           return zuFReadBitToDouble(d, n, 8388608.0, 24, s, fp);
                       })}}});
        v.push_back({"s32" + e, "-e signed -b 32" + so, 32, little,
                     {{"Long32", typed<long>(zuFWriteLong32)},
                      {"Long", typed<long>(zuFWriteLong)},
                      {"Long32Direct", typed<long>(zuFWriteLong32Direct)},
                      {"DoubleToLong32", doubles(zuFWriteDoubleToLong32)},
                      {"DoubleToBit32", doubles([](double *d, long n, int s, FILE *fp) {
                           return zuFWriteDoubleToBit(d, n, 1.0, 32, s, fp);
                       }, 1.0 / 2147483648.0)}},
                     {{"Long32", typedReader<long>(zuFReadLong32)},
                      {"Long", typedReader<long>(zuFReadLong)},
                      {"Long32ToDouble", doubleReader(zuFReadLong32ToDouble)},
                      {"LongToDouble", doubleReader(zuFReadLongToDouble)},
                      {"BitToDouble32", doubleReader([](double *d, long n, int s, FILE *fp) {
                           return zuFReadBitToDouble(d, n, 2147483648.0, 32, s, fp);
                       })}}});
        v.push_back({"f32" + e, "-e floating-point -b 32" + so, 0, little,
                     {{"Float", typed<float>(zuFWriteFloat)},
                      {"FloatWeighted", typed<float>([](float *d, long n, int s, FILE *fp) {
                           // The weight 0.5 cancels the doubling done by the adapter, so the file
                           // must equal the one from the unweighted writer.
                           return zuFWriteFloatWeighted(d, n, 0.5f, s, fp);
                       }, 2.0)},
                      {"DoubleToFloat", doubles(zuFWriteDoubleToFloat)},
                      {"DoubleToBit33", doubles([](double *d, long n, int s, FILE *fp) {
                           // For floating-point depths the values are divided by max without an
                           // integer full scale: 0.5 is passed as 2.0 and written as 2.0 / 4.0 =
                           // 0.5.
                           return zuFWriteDoubleToBit(d, n, 4.0, 33, s, fp);
                       }, 4.0)}},
                     {{"Float", typedReader<float>(zuFReadFloat)},
                      {"FloatToDouble", doubleReader(zuFReadFloatToDouble)},
                      {"BitToDouble33", doubleReader([](double *d, long n, int s, FILE *fp) {
                           // Depth 40 lies in the band from 33 to 63, in which the file holds
                           // 32-bit floats.
                           return zuFReadBitToDouble(d, n, 1.0, 40, s, fp);
                       })}}});
        v.push_back({"f64" + e, "-e floating-point -b 64" + so, 0, little,
                     {{"Double", doubles(zuFWriteDouble)},
                      {"DoubleWeighted", doubles([](double *d, long n, int s, FILE *fp) {
                           return zuFWriteDoubleWeighted(d, n, 4.0, s, fp);
                       }, 0.25)},
                      {"DoubleToBit64", doubles([](double *d, long n, int s, FILE *fp) {
                           return zuFWriteDoubleToBit(d, n, 1.0, 64, s, fp);
                       })}},
                     {{"Double", doubleReader(zuFReadDouble)},
                      {"BitToDouble64", doubleReader([](double *d, long n, int s, FILE *fp) {
                           // With max 0.5 a stored 1.0 reads as 0.5, and the adapter's factor 2
                           // restores it.
                           return zuFReadBitToDouble(d, n, 0.5, 64, s, fp);
                       }, 2.0)}}});
    }
    // The signal is kept signed, -128 to 127, although the file is unsigned. The functions work on
    // shorts at 16-bit level, hence 256 on the way in and 1/256 on the way out.
    v.push_back({"u8", "-e unsigned -b 8", 8, true,
                 {{"Byte", typed<short>(noSwap(zuFWriteByte), 256.0)}},
                 {{"Byte", typedReader<short>(noSwap(zuFReadByte), 1.0 / 256)}}});
    // Two sample types for one file format: the short functions need the factor 256, while the
    // signed char functions take the 8-bit value as it is.
    v.push_back({"s8", "-e signed -b 8", 8, true,
                 {{"SignedByte", typed<short>(noSwap(zuFWriteSignedByte), 256.0)},
                  {"INT8", typed<signed char>(noSwap(zuFWriteINT8))}},
                 {{"SignedByte", typedReader<short>(noSwap(zuFReadSignedByte), 1.0 / 256)},
                  {"INT8", typedReader<signed char>(noSwap(zuFReadINT8))}}});
    // For both laws the signal consists of decoded levels, so encoding and decoding must bring
    // back the same level.
    v.push_back({"mulaw", "-e u-law -b 8", 16, true,
                 {{"ULaw", typed<short>(noSwap(zuFWriteULaw))}},
                 {{"ULaw", typedReader<short>(noSwap(zuFReadULaw))}}});
    v.push_back({"alaw", "-e a-law -b 8", 16, true,
                 {{"ALaw", typed<short>(noSwap(zuFWriteALaw))}},
                 {{"ALaw", typedReader<short>(noSwap(zuFReadALaw))}}});
    return v;
}

// The test signal in the format's own units: integers of its range, floats on a 2^-23 grid (so
// that sox, which works in 32-bit fixed point, carries them exactly); for the laws, their levels.
Values signalFor(const Format &f, size_t n) {
    Values v;
    if (f.ffmpeg == "mulaw" || f.ffmpeg == "alaw") {
        for (size_t k = 0; k < n; ++k) {
            // 37 is odd, so k * 37 modulo 256 runs through all 256 codes in each 256 samples, in
            // scattered order: 0, 37, 74 and so on, with k = 7 giving 259 - 256 = 3.
            const auto code = static_cast<unsigned char>((k * 37) & 0xFF);
            v.push_back(f.ffmpeg == "mulaw" ? zuULaw2Linear(code) : zuALaw2Linear(code));
        }
        return v;
    }
    // Floating-point rows take a 24-bit integer signal, which a 32-bit float holds exactly once it
    // is divided by 2^23.
    const int bits = f.bits == 0 ? 24 : f.bits;
    const std::vector<uint8_t> pcm = zutest::makeSignal(zutest::Signal::mix, 1, bits, n, 1234u + bits);
    const size_t w = static_cast<size_t>(bits / 8);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t *p = pcm.data() + k * w;
        int64_t x = 0;
        // Puts the little-endian bytes together into a non-negative number; the sign is settled
        // below. For 24 bits, FF FF FF gives 16777215, and since its top bit is set, 16777216 is
        // taken off to leave -1.
        for (size_t i = 0; i < w; ++i) x |= int64_t(p[i]) << (8 * i);
        if (bits == 8) x -= 128;  // unsigned 8-bit
        else if (x & (int64_t(1) << (bits - 1))) x -= int64_t(1) << bits;
        v.push_back(f.bits == 0 ? static_cast<double>(x) / 8388608.0 : static_cast<double>(x));
    }
    return v;
}

// The plain form of the signal: 32-bit little-endian words with the bits at the top, or 64-bit
// little-endian doubles.
std::string canonical(const Format &f, const Values &v) {
    // Floating-point rows must leave here: with bits 0 the shift below would be by 32, which is
    // undefined for a 32-bit word.
    if (f.bits == 0) return sampletest::le64Bytes(v);
    std::vector<int32_t> words;
    // The shift is done on an unsigned word, which keeps it well defined for negative samples. At
    // 16 bits, -1 becomes FFFFFFFF and then FFFF0000, that is -65536.
    for (double x : v) words.push_back(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x)) << (32 - f.bits)));
    return sampletest::le32Bytes(words);
}

// A judge is a name for the failure messages and a function that only builds a shell command;
// runTool carries it out.
struct Tool {
    std::string name;
    // Converts file in (of format from) to file out (of format to); "" names the plain form.
    std::function<std::string(const Format &, bool toPlain, const std::string &in, const std::string &out)> command;
};

std::vector<Tool> tools() {
    return {
        {"ffmpeg",
         [](const Format &f, bool toPlain, const std::string &in, const std::string &out) {
             const std::string plain = f.bits == 0 ? "f64le" : "s32le";
             // One of the two sides is the plain form and the other the format under test; toPlain
             // decides which is input. Raw files have no header, so both sides must be spelled
             // out.
             const std::string from = toPlain ? f.ffmpeg : plain, to = toPlain ? plain : f.ffmpeg;
             return "ffmpeg -nostdin -v error -f " + from + " -ar 8000 -ac 1 -i " + shellQuote(in) + " -f " + to +
                    " -y " + shellQuote(out);
         }},
        {"sox",
         [](const Format &f, bool toPlain, const std::string &in, const std::string &out) {
             const std::string plain = f.bits == 0 ? "-e floating-point -b 64 -L" : "-e signed -b 32 -L";
             const std::string from = toPlain ? f.sox : plain, to = toPlain ? plain : f.sox;
             // -D turns off dither, which sox could otherwise add when it reduces the word length;
             // that would change the low bits and break the exact comparison.
             return "sox -D -V1 -t raw -r 8000 -c 1 " + from + " " + shellQuote(in) + " -t raw " + to + " " + shellQuote(out);
         }},
    };
}

// Failures are recorded without leaving the test, as this is a helper that returns a value. The
// callers then stop at their size check if the output file did not appear.
std::string runTool(const std::string &command) {
    std::string err;
    const int status = sampletest::run(command, &err);
    // 127 is the shell's status for a command it cannot find. A missing tool therefore fails the
    // test instead of skipping it.
    if (status == 127) ADD_FAILURE() << "judge not installed: " << command;
    else if (status != 0) ADD_FAILURE() << command << " failed (" << status << "): " << err;
    return err;
}

}  // namespace

// Each writer's file is converted to the plain form by both tools and compared with bytes computed
// straight from the signal, so no reader of the module takes part and an error shared by writer
// and reader cannot hide.
TEST(SampleJudges, ToolsReadWhatEveryWriterWrote) {
    zutest::TempDir dir;
    const std::string ours = dir.file("ours.raw"), plain = dir.file("plain.raw");
    for (const Format &f : formats()) {
        const Values v = signalFor(f, 12000);  // more than one writing chunk in every width
        const std::string expect = canonical(f, v);
        const int swap = sampletest::swapFor(f.little);
        for (const auto &w : f.writers) {
            FILE *fp = zuOpenFile(ours.c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            EXPECT_EQ(w.second(v, swap, fp), static_cast<long>(v.size())) << f.ffmpeg << " " << w.first;
            // Closed before the tools run, because bytes still in the stdio buffer would not be
            // visible to another process.
            zuCloseFile(fp);
            for (const Tool &t : tools()) {
                SCOPED_TRACE(f.ffmpeg + " written by " + w.first + ", read by " + t.name);
                // The name is used again in each round; without the removal, a failed run could
                // leave the previous round's output to be compared and pass.
                std::remove(plain.c_str());
                runTool(t.command(f, true, ours, plain));
                const std::string got = zutest::readFile(plain);
                // A wrong length ends the whole test here, so the difference search below only has
                // to deal with buffers of equal size.
                ASSERT_EQ(got.size(), expect.size());
                EXPECT_EQ(zutest::firstDifference(std::vector<uint8_t>(got.begin(), got.end()),
                                                  std::vector<uint8_t>(expect.begin(), expect.end())),
                          -1);
            }
        }
    }
}

// The opposite direction: the tools produce the file from the plain form and the readers are
// compared by value. For u-law this allows a tool to choose either of the two codes for level
// zero, since both decode to 0.
TEST(SampleJudges, EveryReaderReadsWhatTheToolsWrote) {
    zutest::TempDir dir;
    const std::string theirs = dir.file("theirs.raw"), plain = dir.file("plain.raw");
    for (const Format &f : formats()) {
        const Values v = signalFor(f, 12000);
        zutest::writeFile(plain, canonical(f, v));
        const int swap = sampletest::swapFor(f.little);
        for (const Tool &t : tools()) {
            std::remove(theirs.c_str());
            runTool(t.command(f, false, plain, theirs));
            for (const auto &r : f.readers) {
                SCOPED_TRACE(f.ffmpeg + " written by " + t.name + ", read by " + r.first);
                FILE *fp = zuOpenFile(theirs.c_str(), "rb");
                ASSERT_NE(fp, nullptr);
                Values got;
                // Three samples more than the file holds are requested. The count must still be
                // the real 12000, so a reader that counts its padding is caught.
                EXPECT_EQ(r.second(got, static_cast<long>(v.size()) + 3, swap, fp), static_cast<long>(v.size()));
                zuCloseFile(fp);
                ASSERT_EQ(got.size(), v.size());
                // Counts all mismatches but prints only the first three, since bad is incremented
                // only when the values differ. A wrong byte order would otherwise print thousands
                // of lines.
                size_t bad = 0;
                for (size_t k = 0; k < v.size(); ++k)
                    if (got[k] != v[k] && bad++ < 3) ADD_FAILURE() << "sample " << k << ": " << got[k] << " != " << v[k];
                EXPECT_EQ(bad, 0u);
            }
        }
    }
}

// Goes over the complete code space in two steps: the tools' decoding against ours, then a
// re-encoding of the decoded levels by both sides.
TEST(SampleJudges, ToolsDecodeEveryULawAndALawCodeAsWeDo) {
    zutest::TempDir dir;
    std::string codes;
    for (int c = 0; c < 256; ++c) codes.push_back(static_cast<char>(c));
    zutest::writeFile(dir.file("codes"), codes);
    for (const Format &f : formats()) {
        if (f.ffmpeg != "mulaw" && f.ffmpeg != "alaw") continue;
        for (const Tool &t : tools()) {
            SCOPED_TRACE(f.ffmpeg + " by " + t.name);
            std::remove(dir.file("levels").c_str());
            runTool(t.command(f, true, dir.file("codes"), dir.file("levels")));
            const std::vector<int32_t> words = sampletest::le32Words(zutest::readFile(dir.file("levels")));
            ASSERT_EQ(words.size(), 256u);
            for (int c = 0; c < 256; ++c) {
                const int ours = f.ffmpeg == "mulaw" ? zuULaw2Linear(static_cast<unsigned char>(c))
                                                     : zuALaw2Linear(static_cast<unsigned char>(c));
                // The tool's plain word holds the 16-bit level in its upper half, so a level of -8
                // arrives as -524288 and the shift brings back -8.
                EXPECT_EQ(words[c] >> 16, ours) << "code " << c;
            }
            // Their encoder on the decoded levels gives codes that decode to the same levels as
            // our encoder's codes for them.
            std::vector<int32_t> levels;
            // The tool gets its own decoded words back at full 32-bit width, so its encoder starts
            // from exactly the levels it produced.
            for (int c = 0; c < 256; ++c) levels.push_back(words[c]);
            zutest::writeFile(dir.file("plain"), sampletest::le32Bytes(levels));
            std::remove(dir.file("recoded").c_str());
            runTool(t.command(f, false, dir.file("plain"), dir.file("recoded")));
            const std::string recoded = zutest::readFile(dir.file("recoded"));
            ASSERT_EQ(recoded.size(), 256u);
            for (int c = 0; c < 256; ++c) {
                const int level = words[c] >> 16;
                // Plain char may be signed; the cast keeps codes from 128 upwards positive for the
                // decoder and the comparison.
                const auto theirs = static_cast<unsigned char>(recoded[c]);
                if (f.ffmpeg == "mulaw") {
                    // Compared after decoding, because u-law has two codes for level 0, 0x7F and
                    // 0xFF, and encoders may choose either.
                    EXPECT_EQ(zuULaw2Linear(zuLinear2ULaw(level)), zuULaw2Linear(theirs)) << "level " << level;
                } else {
                    // A-law has no zero level and its 256 codes decode to 256 different levels, so
                    // here the codes themselves must agree.
                    EXPECT_EQ(zuLinear2ALaw(level), theirs) << "level " << level;
                }
            }
        }
    }
}
