// Typed readers and writers through the module: short reads at every element boundary for every
// reader, byte order, the 24-bit layout, weights, debug lines, and writes that fail part-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sample_test_util.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zu_debug_level.h"
#include "zu_test_support.h"

using sampletest::bytesOf;
using sampletest::contentsOf;
using sampletest::streamOf;

namespace {

// How a reader treats what it could not read.
enum class Fill {
    block,       // nothing read: buffer untouched; else the rest zeroed
    element,     // the rest zeroed, all of it when nothing was read
    perElement,  // as block (nothing read: untouched), the rest zeroed
    none,        // never fills
};

// One reader: reads `length` elements from fp into a buffer of its element type that starts out
// filled with 0x5A bytes, and returns the count and the buffer's bytes.
struct ReaderCase {
    std::string name;
    // Width and elemSize differ where the reader widens: a 24-bit sample takes 3 bytes in the file
    // but a whole long in memory.
    size_t width;       // bytes per element in the file
    size_t elemSize;    // bytes per element in memory
    Fill fill;
    // Takes the buffer, the element count and the stream. The untyped buffer lets readers of all
    // element types share one table.
    std::function<long(void *, long, FILE *)> read;
    // The element that the file bytes at p must give, as memory bytes.
    std::function<std::string(const unsigned char *)> expect;
};

// The object's bytes in machine order. Comparing results as bytes also works for floating-point
// values that would compare unequal to themselves.
template <class T>
std::string memOf(T v) {
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// The file's bytes in machine order (reversed when swapped).
std::string ordered(const unsigned char *p, size_t n, bool swap) {
    std::string s(reinterpret_cast<const char *>(p), n);
    if (swap) s = std::string(s.rbegin(), s.rend());
    return s;
}
// T must have the width of the file's element, since sizeof v decides how many bytes are taken: a
// 4-byte file word is read as int32_t and widened afterwards, not read as long. The copy avoids
// any need for p to be aligned.
template <class T>
T machine(const unsigned char *p, bool swap) {
    T v;
    const std::string s = ordered(p, sizeof v, swap);
    std::memcpy(&v, s.data(), sizeof v);
    return v;
}
// Unswapped means low byte first on any machine, unlike machine(), which follows the host. For FF
// FF 7F the plain order gives 0x7FFFFF = 8388607; swapped it is 0xFFFF7F, whose top bit is set, so
// with sign it becomes 16777087 - 16777216 = -129.
int32_t le24(const unsigned char *p, bool swap, bool sign) {
    const uint32_t u = swap ? (p[2] | p[1] << 8 | p[0] << 16) : (p[0] | p[1] << 8 | p[2] << 16);
    return sign && (u & 0x800000u) ? static_cast<int32_t>(u) - 0x1000000 : static_cast<int32_t>(u);
}

// Pairs a call to the module with an independent calculation of the element it must deliver. The
// lambdas capture the swap flag by value because they are used after the loop variable is gone.
std::vector<ReaderCase> readerCases() {
    std::vector<ReaderCase> v;
    for (int swap = 0; swap <= 1; ++swap) {
        // The module takes the swap argument as an int and the local helpers take a bool, so both
        // forms are kept.
        const bool sw = swap != 0;
        const std::string s = swap ? "/swap" : "";
        v.push_back({"Short" + s, 2, sizeof(short), Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadShort(static_cast<short *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(machine<short>(p, sw)); }});
        // The file holds 4 bytes even where long has 8. Going through int32_t makes the expected
        // value sign-extended.
        v.push_back({"Long" + s, 4, sizeof(long), Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLong(static_cast<long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<long>(machine<int32_t>(p, sw))); }});
        v.push_back({"Long32Direct" + s, 4, sizeof(long), Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLong32Direct(static_cast<long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<long>(machine<int32_t>(p, sw))); }});
        // Going through uint32_t makes the widening fill with zeros: FF FF FF FF must give
        // 4294967295 in an 8-byte long, not all bits set.
        v.push_back({"ULong32Direct" + s, 4, sizeof(long), Fill::block,
                     [swap](void *d, long n, FILE *fp) {
                         return zuFReadULong32Direct(static_cast<unsigned long *>(d), n, swap, fp);
                     },
                     [sw](const unsigned char *p) { return memOf(static_cast<unsigned long>(machine<uint32_t>(p, sw))); }});
        // Expects the same values as the Long and Long32Direct rows. The difference is the fill:
        // this reader zeroes the whole buffer even when nothing was read.
        v.push_back({"Long32" + s, 4, sizeof(long), Fill::element,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLong32(static_cast<long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<long>(machine<int32_t>(p, sw))); }});
        v.push_back({"ULong32" + s, 4, sizeof(long), Fill::element,
                     [swap](void *d, long n, FILE *fp) { return zuFReadULong32(static_cast<unsigned long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<unsigned long>(machine<uint32_t>(p, sw))); }});
        v.push_back({"Long24" + s, 3, sizeof(long), Fill::element,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLong24(static_cast<long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<long>(le24(p, sw, true))); }});
        // Without sign extension, so a set top bit stays part of the value: FF FF FF gives
        // 16777215.
        v.push_back({"ULong24" + s, 3, sizeof(long), Fill::element,
                     [swap](void *d, long n, FILE *fp) { return zuFReadULong24(static_cast<unsigned long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) {
                         return memOf(static_cast<unsigned long>(static_cast<uint32_t>(le24(p, sw, false))));
                     }});
        v.push_back({"Long64" + s, 8, 8, Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLong64(static_cast<long long *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(machine<long long>(p, sw)); }});
        v.push_back({"ULong64" + s, 8, 8, Fill::block,
                     [swap](void *d, long n, FILE *fp) {
                         return zuFReadULong64(static_cast<unsigned long long *>(d), n, swap, fp);
                     },
                     [sw](const unsigned char *p) { return memOf(machine<unsigned long long>(p, sw)); }});
        // The weight multiplies in float, as the expectation does; a product taken in double could
        // differ in its last bit when compared as bytes.
        v.push_back({"FloatWeighted" + s, 4, 4, Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadFloatWeighted(static_cast<float *>(d), n, 0.5f, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(machine<float>(p, sw) * 0.5f); }});
        v.push_back({"Float" + s, 4, 4, Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadFloat(static_cast<float *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(machine<float>(p, sw)); }});
        v.push_back({"DoubleWeighted" + s, 8, 8, Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadDoubleWeighted(static_cast<double *>(d), n, -3.0, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(machine<double>(p, sw) * -3.0); }});
        v.push_back({"Double" + s, 8, 8, Fill::block,
                     [swap](void *d, long n, FILE *fp) { return zuFReadDouble(static_cast<double *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(machine<double>(p, sw)); }});
        // The conversion readers to double.
        v.push_back({"ShortToDoubleWeighted" + s, 2, 8, Fill::perElement,
                     [swap](void *d, long n, FILE *fp) {
                         return zuFReadShortToDoubleWeighted(static_cast<double *>(d), n, 0.25, swap, fp);
                     },
                     [sw](const unsigned char *p) { return memOf(machine<int16_t>(p, sw) * 0.25); }});
        v.push_back({"LongToDouble" + s, 4, 8, Fill::perElement,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLongToDouble(static_cast<double *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<double>(machine<int32_t>(p, sw))); }});
        // The product is taken in double, so large 32-bit samples do not overflow when doubled.
        v.push_back({"Long32ToDoubleWeighted" + s, 4, 8, Fill::perElement,
                     [swap](void *d, long n, FILE *fp) {
                         return zuFReadLong32ToDoubleWeighted(static_cast<double *>(d), n, 2.0, swap, fp);
                     },
                     [sw](const unsigned char *p) { return memOf(machine<int32_t>(p, sw) * 2.0); }});
        v.push_back({"Long24ToDouble" + s, 3, 8, Fill::perElement,
                     [swap](void *d, long n, FILE *fp) { return zuFReadLong24ToDouble(static_cast<double *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<double>(le24(p, sw, true))); }});
        v.push_back({"FloatToDouble" + s, 4, 8, Fill::perElement,
                     [swap](void *d, long n, FILE *fp) { return zuFReadFloatToDouble(static_cast<double *>(d), n, swap, fp); },
                     [sw](const unsigned char *p) { return memOf(static_cast<double>(machine<float>(p, sw))); }});
        // At 64 bits the value argument of 2.0 acts as a plain multiplier on the stored doubles.
        v.push_back({"BitToDouble64" + s, 8, 8, Fill::block,
                     [swap](void *d, long n, FILE *fp) {
                         return zuFReadBitToDouble(static_cast<double *>(d), n, 2.0, 64, swap, fp);
                     },
                     [sw](const unsigned char *p) { return memOf(machine<double>(p, sw) * 2.0); }});
    }
    // The readers from here on take no swap argument and so appear once, with multi-byte elements
    // expected in machine order.
    v.push_back({"INT8", 1, 1, Fill::none,
                 [](void *d, long n, FILE *fp) { return zuFReadINT8(static_cast<signed char *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<signed char>(p[0])); }});
    v.push_back({"BYTE", 1, 1, Fill::none,
                 [](void *d, long n, FILE *fp) { return zuFReadBYTE(static_cast<unsigned char *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(p[0]); }});
    v.push_back({"INT16", 2, 2, Fill::block,
                 [](void *d, long n, FILE *fp) { return zuFReadINT16(static_cast<short *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(machine<short>(p, false)); }});
    v.push_back({"WORD", 2, 2, Fill::block,
                 [](void *d, long n, FILE *fp) { return zuFReadWORD(static_cast<unsigned short *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(machine<unsigned short>(p, false)); }});
    // Zeroes on an empty stream like Long32, while INT16 and WORD above leave the buffer alone as
    // Short does.
    v.push_back({"LONG", 4, sizeof(long), Fill::element,
                 [](void *d, long n, FILE *fp) { return zuFReadLONG(static_cast<long *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<long>(machine<int32_t>(p, false))); }});
    v.push_back({"ULONG", 4, sizeof(long), Fill::element,
                 [](void *d, long n, FILE *fp) { return zuFReadULONG(static_cast<unsigned long *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<unsigned long>(machine<uint32_t>(p, false))); }});
    // Unsigned bytes are centred on 128 and scaled to 16 bits: 128 gives 0, 0 gives -32768 and 255
    // gives 32512.
    v.push_back({"Byte", 1, 2, Fill::perElement,
                 [](void *d, long n, FILE *fp) { return zuFReadByte(static_cast<short *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<short>((p[0] - 128) * 256)); }});
    // Signed bytes need no offset: -128 * 256 = -32768. The cast to signed char comes first, as
    // p[0] itself is unsigned.
    v.push_back({"SignedByte", 1, 2, Fill::perElement,
                 [](void *d, long n, FILE *fp) { return zuFReadSignedByte(static_cast<short *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<short>(static_cast<signed char>(p[0]) * 256)); }});
    // The expectation calls the module's own decoder, so this row checks the reading, filling and
    // counting, not the decoding. The ALaw row works the same way.
    v.push_back({"ULaw", 1, 2, Fill::perElement,
                 [](void *d, long n, FILE *fp) { return zuFReadULaw(static_cast<short *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<short>(zuULaw2Linear(p[0]))); }});
    v.push_back({"ALaw", 1, 2, Fill::perElement,
                 [](void *d, long n, FILE *fp) { return zuFReadALaw(static_cast<short *>(d), n, fp); },
                 [](const unsigned char *p) { return memOf(static_cast<short>(zuALaw2Linear(p[0]))); }});
    return v;
}

// Bytes whose elements of every width give distinct values of both signs.
std::string fileBytes(size_t n) {
    // The step of 0x47 is odd, so the low byte repeats only after 256 bytes: 3D, 84, CB, 12 and so
    // on. The content depends on position alone, so a shorter string is a prefix of a longer one.
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(0x3D + 0x47 * i));
    return s;
}

}  // namespace

TEST(SampleReaders, ShortReadsAtEveryElementBoundary) {
    const long length = 5;
    for (const ReaderCase &c : readerCases()) {
        const std::string full = fileBytes(c.width * length);
        // Goes through all byte counts from none to the full file, so partial elements are covered
        // too. With 3-byte elements, 7 bytes hold two whole ones and a single byte of the third.
        for (size_t n = 0; n <= full.size(); ++n) {
            SCOPED_TRACE(c.name + " on " + std::to_string(n) + " bytes");
            FILE *fp = streamOf(full.substr(0, n));
            ASSERT_NE(fp, nullptr);
            // 0x5A is neither zero nor what a failed read would leave by filling, so untouched and
            // zeroed elements can be told apart.
            std::string buf(c.elemSize * length, '\x5A');
            const std::string before = buf;
            const long got = c.read(&buf[0], length, fp);
            const long whole = static_cast<long>(n / c.width);
            EXPECT_EQ(got, whole);
            EXPECT_EQ(ftell(fp), static_cast<long>(n));  // a partial element is consumed as by fread
            for (long k = 0; k < length; ++k) {
                const std::string elem = buf.substr(k * c.elemSize, c.elemSize);
                if (k < whole) {
                    EXPECT_EQ(elem, c.expect(reinterpret_cast<const unsigned char *>(full.data()) + k * c.width))
                        << "element " << k;
                    continue;
                }
                // Decides what an element beyond the data must hold. Short on 1 byte has no whole
                // element and leaves all five alone; on 3 bytes it delivers one and zeroes four.
                // Long32 zeroes in both cases, and BYTE never fills. Fill::block and
                // Fill::perElement lead to the same expectation here.
                const bool untouched = c.fill == Fill::none || (whole == 0 && c.fill != Fill::element);
                if (untouched)
                    EXPECT_EQ(elem, before.substr(k * c.elemSize, c.elemSize)) << "element " << k << " changed";
                else
                    EXPECT_EQ(elem, std::string(c.elemSize, '\0')) << "element " << k << " not zeroed";
            }
            fclose(fp);
        }
    }
}

TEST(SampleReaders, NullBufferNullStreamAndEmptyLengthTouchNothing) {
    for (const ReaderCase &c : readerCases()) {
        SCOPED_TRACE(c.name);
        FILE *fp = streamOf(fileBytes(64));
        std::string buf(c.elemSize * 4, '\x5A');
        EXPECT_EQ(c.read(nullptr, 4, fp), 0);
        EXPECT_EQ(c.read(&buf[0], 0, fp), 0);
        EXPECT_EQ(c.read(&buf[0], -1, fp), 0);
        // The position has not moved, so the refused calls consumed nothing from the stream.
        EXPECT_EQ(ftell(fp), 0);
        // Compared before the NULL-stream call below, because the readers that zero on an empty
        // stream may change the buffer there.
        EXPECT_EQ(buf, std::string(c.elemSize * 4, '\x5A'));
        // A NULL stream reads as an empty one.
        const long got = c.read(&buf[0], 4, nullptr);
        EXPECT_EQ(got, 0);
        fclose(fp);
    }
}

TEST(SampleReaders, TwentyFourBitLayoutAndSignExtension) {
    // The second sample is all ones, which tells the signed reader (-1) from the unsigned one
    // (16777215).
    FILE *fp = streamOf(bytesOf({0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
    long v[2];
    ASSERT_EQ(zuFReadLong24(v, 2, 0, fp), 2);
    EXPECT_EQ(v[0], 8388607);
    EXPECT_EQ(v[1], -1);
    rewind(fp);
    ASSERT_EQ(zuFReadLong24(v, 1, 1, fp), 1);
    // The same three bytes taken high byte first are 0xFFFF7F, which is -129 after sign extension.
    EXPECT_EQ(v[0], -129);
    rewind(fp);
    unsigned long u[2];
    ASSERT_EQ(zuFReadULong24(u, 2, 0, fp), 2);
    EXPECT_EQ(u[0], 8388607ul);
    EXPECT_EQ(u[1], 16777215ul);
    fclose(fp);
}

// The two fill rules side by side: Long32 clears its buffer when nothing could be read, and Short
// leaves the old samples. Code that reuses a buffer after a failed read depends on which one it
// called.
TEST(SampleReaders, Long32OnAnEmptyStreamZeroesWhileShortLeavesTheBuffer) {
    FILE *fp = streamOf("");
    long l[2] = {7, 8};
    EXPECT_EQ(zuFReadLong32(l, 2, 0, fp), 0);
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(l[1], 0);
    short s[4] = {1, 2, 3, 4};
    EXPECT_EQ(zuFReadShort(s, 4, 0, fp), 0);
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[3], 4);
    fclose(fp);
    // Three bytes: one sample, the rest zeroed.
    fp = streamOf(bytesOf({0x34, 0x12, 0x99}));
    EXPECT_EQ(zuFReadShort(s, 4, 0, fp), 1);
    // No swap was asked for, so the value follows the machine's byte order. The third byte, 0x99,
    // is half a sample and must not appear.
    EXPECT_EQ(s[0], sampletest::littleEndian() ? 0x1234 : 0x3412);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[3], 0);
    fclose(fp);
}

TEST(SampleReaders, DebugLinesOfTheLong32AndDoubleReaders) {
    // High enough for the readers' lines to be printed while the rows run.
    const zutest::DebugLevel debug(100);
    // A row opens and closes its own stream inside the call, and its expected lines are written as
    // tag|text.
    struct Row { const char *name; std::function<void()> call; std::vector<std::string> lines; };
    // Eight bytes are two 32-bit words, so asking for three fails part-way and asking for two does
    // not.
    const std::string two = fileBytes(8);
    // The tags show which function does the work: ULONG logs as zuFReadULong32 and Double as
    // zuFReadDoubleWeighted. Long32 logs a failure and then its count, while Double on an empty
    // stream logs the failure alone. The conversion to double reads one element per call, so a
    // 4-byte file gives a line for the good element, then the failure and count of the next.
    const std::vector<Row> rows = {
        {"Long32 short", [&] { FILE *fp = streamOf(two); long b[3]; zuFReadLong32(b, 3, 0, fp); fclose(fp); },
         {"zuFReadLong32|fread failed: 0, length = 3", "zuFReadLong32|length = 3, ndata = 2"}},
        {"ULONG whole", [&] { FILE *fp = streamOf(two); unsigned long b[2]; zuFReadULONG(b, 2, fp); fclose(fp); },
         {"zuFReadULong32|length = 2, ndata = 2"}},
        {"Long32 length 0", [&] { FILE *fp = streamOf(two); long b[1]; zuFReadLong32(b, 0, 0, fp); fclose(fp); },
         {"zuFReadLong32|length = 0, ndata = 0"}},
        {"Double empty", [&] { FILE *fp = streamOf(""); double b[2]; zuFReadDouble(b, 2, 0, fp); fclose(fp); },
         {"zuFReadDoubleWeighted|failed: 0, length = 2"}},
        {"Double short", [&] { FILE *fp = streamOf(fileBytes(12)); double b[2]; zuFReadDoubleWeighted(b, 2, 2.0, 1, fp); fclose(fp); },
         {"zuFReadDoubleWeighted|length = 2, ndata = 1"}},
        {"Long32ToDouble per element",
         [&] { FILE *fp = streamOf(fileBytes(4)); double b[2]; zuFReadLong32ToDouble(b, 2, 0, fp); fclose(fp); },
         {"zuFReadLong32|length = 1, ndata = 1", "zuFReadLong32|fread failed: 0, length = 1",
          "zuFReadLong32|length = 1, ndata = 0"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Made afresh for each row, so the records of one call do not mix with those of another.
        zutest::LogCapture log;
        r.call();
        std::vector<std::string> got;
        for (const auto &rec : log.records()) got.push_back(rec.tag + "|" + rec.text);
        EXPECT_EQ(got, r.lines);
    }
}

TEST(SampleReaders, Long32ToDoubleGivesTheSameWithAndWithoutDebugLines) {
    // Six whole words and half of a seventh, so the call for nine elements ends on a partial one.
    const std::string bytes = fileBytes(4 * 6 + 2);
    // The start value of 5.0 would remain in the last three elements if the fill were missed on
    // one of the two paths.
    std::vector<double> quiet(9, 5.0), loud(9, 5.0);
    FILE *fp = streamOf(bytes);
    const long a = zuFReadLong32ToDoubleWeighted(quiet.data(), 9, 0.5, 1, fp);
    fclose(fp);
    {
        // The inner block limits the raised level and the log capture to the second read.
        const zutest::DebugLevel debug(100);
        zutest::LogCapture log;
        fp = streamOf(bytes);
        const long b = zuFReadLong32ToDoubleWeighted(loud.data(), 9, 0.5, 1, fp);
        fclose(fp);
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(a, 6);
    // Compares all nine elements, so the fill after the six samples has to agree as well.
    EXPECT_EQ(quiet, loud);
}

namespace {

// One writer with what its file bytes must be for element values in `values` (given as long long
// and converted to the writer's element type).
struct WriterCase {
    std::string name;
    size_t width;
    // Takes the values, the count to ask for and the stream. The count is separate so that zero
    // and negative ones can be tried with the same values.
    std::function<long(const std::vector<long long> &, long, FILE *)> write;
    std::function<std::string(long long)> expect;  // the file bytes of one element
};

// The reverse partner of ordered(): starts from a value's bytes in memory and gives them as the
// file must hold them.
std::string fileOrder(const std::string &machineBytes, bool swap) {
    return swap ? std::string(machineBytes.rbegin(), machineBytes.rend()) : machineBytes;
}

// Wraps a typed writer so that all of them can be called with the same long long values. T has to
// be named by the caller, while Fn is deduced. The conversion to T happens on a private copy,
// which is compared with a second copy after the write: a writer that swaps or scales in place
// without restoring the data fails here, on any call, including refused ones.
template <class T, class Fn>
std::function<long(const std::vector<long long> &, long, FILE *)> writerOf(Fn fn) {
    return [fn](const std::vector<long long> &values, long n, FILE *fp) {
        std::vector<T> data(values.begin(), values.end());
        const std::vector<T> before = data;
        const long got = fn(data.data(), n, fp);
        EXPECT_TRUE(std::memcmp(data.data(), before.data(), data.size() * sizeof(T)) == 0) << "caller's array changed";
        return got;
    };
}

// Keeps the low three bytes, so signed and unsigned values share one expectation: -2 gives FE FF
// FF. Like le24(), it puts the low byte first on any machine unless swapped.
std::string le24Of(long long v, bool swap) {
    const uint32_t u = static_cast<uint32_t>(v);
    std::string s = bytesOf({static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF)});
    return swap ? std::string(s.rbegin(), s.rend()) : s;
}

// Expectations start from the same long long as the writer's input and repeat its narrowing with
// casts, so a value too wide for the element must be cut the same way on both sides.
std::vector<WriterCase> writerCases() {
    std::vector<WriterCase> v;
    for (int swap = 0; swap <= 1; ++swap) {
        const bool sw = swap != 0;
        const std::string s = swap ? "/swap" : "";
        v.push_back({"Short" + s, 2,
                     writerOf<short>([swap](short *d, long n, FILE *fp) { return zuFWriteShort(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<int16_t>(x)), sw); }});
        v.push_back({"Long" + s, 4,
                     writerOf<long>([swap](long *d, long n, FILE *fp) { return zuFWriteLong(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<int32_t>(x)), sw); }});
        v.push_back({"Long32Direct" + s, 4,
                     writerOf<long>([swap](long *d, long n, FILE *fp) { return zuFWriteLong32Direct(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<int32_t>(x)), sw); }});
        // The unsigned rows expect the same bytes as the signed ones for the same value, since
        // narrowing to 32 bits keeps the low four bytes in both.
        v.push_back({"ULong32Direct" + s, 4,
                     writerOf<unsigned long>(
                         [swap](unsigned long *d, long n, FILE *fp) { return zuFWriteULong32Direct(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<uint32_t>(x)), sw); }});
        v.push_back({"Long32" + s, 4,
                     writerOf<long>([swap](long *d, long n, FILE *fp) { return zuFWriteLong32(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<int32_t>(x)), sw); }});
        v.push_back({"ULong32" + s, 4,
                     writerOf<unsigned long>([swap](unsigned long *d, long n, FILE *fp) { return zuFWriteULong32(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<uint32_t>(x)), sw); }});
        v.push_back({"Long24" + s, 3,
                     writerOf<long>([swap](long *d, long n, FILE *fp) { return zuFWriteLong24(d, n, swap, fp); }),
                     [sw](long long x) { return le24Of(x, sw); }});
        v.push_back({"ULong24" + s, 3,
                     writerOf<unsigned long>([swap](unsigned long *d, long n, FILE *fp) { return zuFWriteULong24(d, n, swap, fp); }),
                     [sw](long long x) { return le24Of(x, sw); }});
        v.push_back({"Long64" + s, 8,
                     writerOf<long long>([swap](long long *d, long n, FILE *fp) { return zuFWriteLong64(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(x), sw); }});
        v.push_back({"ULong64" + s, 8,
                     writerOf<unsigned long long>(
                         [swap](unsigned long long *d, long n, FILE *fp) { return zuFWriteULong64(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<unsigned long long>(x)), sw); }});
        v.push_back({"Float" + s, 4,
                     writerOf<float>([swap](float *d, long n, FILE *fp) { return zuFWriteFloat(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<float>(x)), sw); }});
        // Doubling a float changes just the exponent for these values, so the expected bytes are
        // exact.
        v.push_back({"FloatWeighted" + s, 4,
                     writerOf<float>([swap](float *d, long n, FILE *fp) { return zuFWriteFloatWeighted(d, n, 2.0f, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<float>(x) * 2.0f), sw); }});
        v.push_back({"Double" + s, 8,
                     writerOf<double>([swap](double *d, long n, FILE *fp) { return zuFWriteDouble(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<double>(x)), sw); }});
        v.push_back({"DoubleWeighted" + s, 8,
                     writerOf<double>([swap](double *d, long n, FILE *fp) { return zuFWriteDoubleWeighted(d, n, 0.5, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<double>(x) * 0.5), sw); }});
        // Values beyond 16 bits wrap instead of being limited: -100000 is stored as -100000 +
        // 131072 = 31072.
        v.push_back({"DoubleToShortWeighted" + s, 2,
                     writerOf<double>([swap](double *d, long n, FILE *fp) { return zuFWriteDoubleToShortWeighted(d, n, 1.0, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<int16_t>(x)), sw); }});
        // Whole numbers stored as doubles need no rounding, so the bytes match those of the Long24
        // row.
        v.push_back({"DoubleToLong24" + s, 3,
                     writerOf<double>([swap](double *d, long n, FILE *fp) { return zuFWriteDoubleToLong24(d, n, swap, fp); }),
                     [sw](long long x) { return le24Of(x, sw); }});
        v.push_back({"DoubleToLong32" + s, 4,
                     writerOf<double>([swap](double *d, long n, FILE *fp) { return zuFWriteDoubleToLong32(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<int32_t>(x)), sw); }});
        v.push_back({"DoubleToFloat" + s, 4,
                     writerOf<double>([swap](double *d, long n, FILE *fp) { return zuFWriteDoubleToFloat(d, n, swap, fp); }),
                     [sw](long long x) { return fileOrder(memOf(static_cast<float>(x)), sw); }});
    }
    // The remaining writers are called without swapping and appear once, outside the loop.
    v.push_back({"INT8", 1, writerOf<signed char>([](signed char *d, long n, FILE *fp) { return zuFWriteINT8(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<signed char>(x)); }});
    v.push_back({"BYTE", 1, writerOf<unsigned char>([](unsigned char *d, long n, FILE *fp) { return zuFWriteBYTE(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<unsigned char>(x)); }});
    v.push_back({"INT16", 2, writerOf<short>([](short *d, long n, FILE *fp) { return zuFWriteINT16(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<int16_t>(x)); }});
    v.push_back({"WORD", 2, writerOf<unsigned short>([](unsigned short *d, long n, FILE *fp) { return zuFWriteWORD(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<uint16_t>(x)); }});
    v.push_back({"LONG", 4, writerOf<long>([](long *d, long n, FILE *fp) { return zuFWriteLONG(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<int32_t>(x)); }});
    v.push_back({"ULONG", 4, writerOf<unsigned long>([](unsigned long *d, long n, FILE *fp) { return zuFWriteULONG(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<uint32_t>(x)); }});
    // The division cuts towards zero, where a right shift would round down: -300 / 256 = -1 gives
    // the byte 127, not 126.
    v.push_back({"Byte", 1, writerOf<short>([](short *d, long n, FILE *fp) { return zuFWriteByte(d, n, fp); }),
                 [](long long x) { return memOf(static_cast<unsigned char>(static_cast<short>(x) / 256 + 128)); }});
    // Uses the module's own encoder for the expected byte, so the row checks that the writer
    // stores its result and counts correctly, not the encoding.
    v.push_back({"ULaw", 1, writerOf<short>([](short *d, long n, FILE *fp) { return zuFWriteULaw(d, n, fp); }),
                 [](long long x) { return memOf(zuLinear2ULaw(static_cast<short>(x))); }});
    // Keeps the upper 16 bits of a 32-bit sample, rounded to nearest: -100000 / 65536 is about
    // -1.53, and floor(-1.53 + 0.5) gives -2.
    v.push_back({"Long32ToShort", 2, writerOf<long>([](long *d, long n, FILE *fp) { return zuFWriteLong32ToShort(d, n, 0, fp); }),
                 [](long long x) { return memOf(static_cast<int16_t>(std::floor(static_cast<long>(x) / 65536.0 + 0.5))); }});
    return v;
}

// Values that fit every element type's low bytes in a recognisable way, both signs.
std::vector<long long> writerValues(size_t n) {
    std::vector<long long> v(n);
    // The large multiplier scatters neighbouring values over -100000..99999. The first is -100000
    // and the second 35761 - 100000 = -64239. The same k gives the same value whatever n is.
    for (size_t k = 0; k < n; ++k) v[k] = static_cast<long long>((k * 2654435761u) % 200000) - 100000;
    return v;
}

// Limits the size of files this process can write for as long as the object lives, so that a write
// fails after an exact number of bytes. The limit applies to the whole process, so the object
// should enclose nothing but the write under test.
struct FsizeLimit {
    explicit FsizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // The default action of SIGXFSZ would end the process at the limit; ignored, it lets the
        // write return an error instead.
        signal(SIGXFSZ, SIG_IGN);
        // Starting from the old values keeps the hard limit as it was, which is what allows the
        // destructor to raise the soft limit again.
        struct rlimit r = old_;
        r.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FsizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, SIG_DFL);
    }
    // Stays false unless the limit was really set. A constructor cannot use a fatal assertion
    // usefully for its caller, so the test checks this before writing.
    bool ok = false;
    struct rlimit old_;
};

}  // namespace

TEST(SampleWriters, BytesInTheFileAndTheCallersArrayUntouched) {
    const std::vector<long long> values = writerValues(10000);  // more than one chunk of every width
    for (const WriterCase &c : writerCases()) {
        SCOPED_TRACE(c.name);
        FILE *fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        // The count is in elements, not bytes, for all widths.
        EXPECT_EQ(c.write(values, static_cast<long>(values.size()), fp), static_cast<long>(values.size()));
        std::string expect;
        for (long long x : values) expect += c.expect(x);
        // Reading back leaves the stream at its end. The calls below must return 0 without needing
        // its position.
        EXPECT_EQ(contentsOf(fp), expect);
        EXPECT_EQ(c.write(values, 0, fp), 0);
        EXPECT_EQ(c.write(values, -2, fp), 0);
        EXPECT_EQ(c.write(values, 3, nullptr), 0);
        fclose(fp);
    }
}

TEST(SampleWriters, FullDeviceIsSeenInTheCount) {
    // A Linux device on which writes fail as on a full disk, so no real disk has to be filled.
    FILE *fp = std::fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    // Without buffering the failure reaches the writer at once, and the count must be 0. It has to
    // come before the first operation on the stream.
    setvbuf(fp, nullptr, _IONBF, 0);
    const std::vector<long long> values = writerValues(100);
    for (const WriterCase &c : writerCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(values, 100, fp), 0);
        // The error flag stays set on a stream until cleared; the next writer should start without
        // it.
        clearerr(fp);
    }
    fclose(fp);
    // Buffered: stdio takes what fits its buffer and no more.
    fp = std::fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    // Large enough that even one-byte elements exceed what the buffers can take in: 100000 bytes
    // against 81920 where BUFSIZ is 8192.
    const std::vector<long long> many = writerValues(100000);
    for (const WriterCase &c : writerCases()) {
        SCOPED_TRACE(c.name);
        const long got = c.write(many, 100000, fp);
        EXPECT_LT(got, 100000);
        // A bound instead of an exact count, since how much stdio accepts before it reports the
        // error depends on its buffering.
        EXPECT_LE(static_cast<size_t>(got) * c.width, 2u * BUFSIZ + 65536u);
        clearerr(fp);
        // Pushes out what the last writer left in the buffer. This can fail and set the flag
        // again, hence the second clearerr.
        fflush(fp);
        clearerr(fp);
    }
    fclose(fp);
}

TEST(SampleWriters, DiskFullPartWayCountsExactlyTheElementsWritten) {
    zutest::TempDir dir;
    const std::vector<long long> values = writerValues(5000);
    for (const WriterCase &c : writerCases()) {
        // 0 lets nothing through and 1 lets through a single one-byte element. 4097 leaves a part
        // of an element for widths 2, 3, 4 and 8. 15001 holds all 5000 elements up to 3 bytes
        // wide, but just 3750 of 4 bytes and 1875 of 8.
        for (rlim_t limit : {static_cast<rlim_t>(0), static_cast<rlim_t>(1), static_cast<rlim_t>(4097),
                             static_cast<rlim_t>(3 * 5000 + 1)}) {
            SCOPED_TRACE(c.name + " limit " + std::to_string(limit));
            const std::string path = dir.file("out");
            FILE *fp = std::fopen(path.c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            // With a buffer, the last bytes could be accepted now and lost at fclose, after the
            // limit has been lifted, and the count would not match the file.
            setvbuf(fp, nullptr, _IONBF, 0);
            long got;
            {
                // Lives in its own block so that the old limit is back before the file is closed,
                // read and reported on.
                FsizeLimit lim(limit);
                ASSERT_TRUE(lim.ok);
                got = c.write(values, static_cast<long>(values.size()), fp);
            }
            fclose(fp);
            // Rounds down, as an element cut by the limit does not count: 4097 / 3 = 1365, with 2
            // bytes over.
            const long fit = static_cast<long>(limit / c.width);
            EXPECT_EQ(got, fit < 5000 ? fit : 5000);
            std::string expect;
            for (long k = 0; k < got; ++k) expect += c.expect(values[k]);
            // The file may end with the first bytes of an element that did not fit, so just the
            // counted part is compared.
            EXPECT_EQ(zutest::readFile(path).substr(0, expect.size()), expect);
        }
    }
}

TEST(SampleWriters, TwentyFourBitLayoutDropsTheUpperByte) {
    FILE *fp = std::tmpfile();
    // The second value has four different bytes, so the file shows which was dropped: 78 56 34
    // remain and 12 is gone.
    long v[2] = {-2, 0x12345678};
    EXPECT_EQ(zuFWriteLong24(v, 2, 0, fp), 2);
    EXPECT_EQ(contentsOf(fp), bytesOf({0xFE, 0xFF, 0xFF, 0x78, 0x56, 0x34}));
    fclose(fp);
    fp = std::tmpfile();
    EXPECT_EQ(zuFWriteLong24(v, 1, 1, fp), 1);
    // Swapped, the high byte comes first, so the FE of -2 moves to the end.
    EXPECT_EQ(contentsOf(fp), bytesOf({0xFF, 0xFF, 0xFE}));
    fclose(fp);
}

TEST(SampleWriters, LongWritesLowFourBytesWhateverTheWidthOfLong) {
    // The test value needs a long wider than 32 bits.
    if (sizeof(long) == 4) GTEST_SKIP() << "long is 32 bits here";
    FILE *fp = std::tmpfile();
    // The low half is 0x80000001 and the upper half is not its sign extension. A writer that
    // limited the value to 32 bits would store 7FFFFFFF, so the test separates cutting from
    // clipping.
    long v[2] = {static_cast<long>(0x7FFFFFFF80000001LL), -1};
    EXPECT_EQ(zuFWriteLong(v, 2, 0, fp), 2);
    const std::string b = contentsOf(fp);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b, memOf(static_cast<int32_t>(0x80000001u)) + memOf(static_cast<int32_t>(-1)));
    fclose(fp);
}

TEST(SampleRoundTrip, EveryTypedPairInBothByteOrders) {
    for (int swap = 0; swap <= 1; ++swap) {
        SCOPED_TRACE(swap);
        FILE *fp = std::tmpfile();
        std::vector<short> s{1, -1, 32767, -32768};
        // The lowest 32-bit value is built by subtraction because 2147483648 does not fit a 32-bit
        // long as a literal.
        std::vector<long> l{1, -1, 2147483647L, -2147483647L - 1};
        std::vector<long> l24{1, -1, 8388607, -8388608};
        // The last value has eight different bytes, so any mix-up in their order changes it.
        std::vector<long long> ll{1, -1, 0x7FFFFFFFFFFFFFFFLL, 0x0102030405060708LL};
        std::vector<float> f{0.5f, -1.25f, 3e38f, -0.0f};
        // Covers a value with no exact binary form, a huge negative one and the smallest
        // subnormal, which a pass through float would lose.
        std::vector<double> d{0.1, -1e300, 5e-324, 1.0};
        // All six types go into one stream with nothing between them, so the reads below must keep
        // the same order and counts. A writer that stored the wrong width would upset the types
        // after it too.
        zuFWriteShort(s.data(), 4, swap, fp);
        zuFWriteLong32(l.data(), 4, swap, fp);
        zuFWriteLong24(l24.data(), 4, swap, fp);
        zuFWriteLong64(ll.data(), 4, swap, fp);
        zuFWriteFloat(f.data(), 4, swap, fp);
        zuFWriteDouble(d.data(), 4, swap, fp);
        // C requires a repositioning or flush between writing and reading on the same stream.
        rewind(fp);
        std::vector<short> s2(4);
        std::vector<long> l2(4), l242(4);
        std::vector<long long> ll2(4);
        std::vector<float> f2(4);
        std::vector<double> d2(4);
        EXPECT_EQ(zuFReadShort(s2.data(), 4, swap, fp), 4);
        // Written by zuFWriteLong32 above: the two families share the 4-byte file format, so their
        // readers and writers can be mixed.
        EXPECT_EQ(zuFReadLong(l2.data(), 4, swap, fp), 4);
        EXPECT_EQ(zuFReadLong24(l242.data(), 4, swap, fp), 4);
        EXPECT_EQ(zuFReadLong64(ll2.data(), 4, swap, fp), 4);
        EXPECT_EQ(zuFReadFloat(f2.data(), 4, swap, fp), 4);
        EXPECT_EQ(zuFReadDouble(d2.data(), 4, swap, fp), 4);
        EXPECT_EQ(s2, s);
        EXPECT_EQ(l2, l);
        EXPECT_EQ(l242, l24);
        EXPECT_EQ(ll2, ll);
        EXPECT_EQ(f2, f);
        EXPECT_EQ(d2, d);
        fclose(fp);
    }
}
