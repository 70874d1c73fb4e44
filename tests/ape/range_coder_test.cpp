// The range encoder against a plain reference coder (one pending byte plus a count of pending
// 0xFF bytes, resolved when the next byte or the carry is known): identical bytes on random and
// on carry-provoking sequences. Also the decoder's reading of them; no file access.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/range_coder.h"
#include "zu_random.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The textbook form of the same coder: 31-bit low, the carry in bit 31, and bytes held back
// while a carry may still change them. Counts the cases the encoder under test must get right.
class ReferenceEncoder {
public:
    struct Stats {
        uint64_t carries = 0;          // carries into the held-back byte
        uint64_t carriesThroughFF = 0; // ... that also turned held-back 0xFF bytes into 0x00
        uint32_t longestFF = 0;        // longest run of held-back 0xFF bytes
    };

    void encodeSymbol(unsigned s) {
        normalize();
        const uint32_t q = m_range >> 16;
        m_range = q * (APE::kSymbolTotal[s + 1] - APE::kSymbolTotal[s]);
        m_low += q * APE::kSymbolTotal[s];
    }
    void encodeDirect16(uint32_t v) {
        normalize();
        m_range >>= 16;
        m_low += m_range * v;
    }
    void encodeUniform(uint32_t v, uint32_t n) {
        normalize();
        const uint32_t q = m_range / n;
        m_range = q;
        m_low += q * v;
    }
    void encodeValue(uint32_t &ksum, int64_t r) {
        const uint64_t u = r > 0 ? 2 * static_cast<uint64_t>(r) - 1 : 0 - 2 * static_cast<uint64_t>(r);
        uint32_t pivot = std::max<uint32_t>(ksum >> 5, 1);
        ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
        uint64_t overflow = u / pivot;
        if (overflow > 0xFFFFFFFFu) {
            encodeSymbol(63);
            encodeDirect16(0);
            encodeDirect16(1);
            pivot = 32768;
            overflow = u / pivot;
        }
        const uint32_t base = static_cast<uint32_t>(u - overflow * pivot);
        if (overflow < 63) {
            encodeSymbol(static_cast<unsigned>(overflow));
        } else {
            encodeSymbol(63);
            encodeDirect16(static_cast<uint32_t>(overflow >> 16));
            encodeDirect16(static_cast<uint32_t>(overflow & 0xFFFF));
        }
        if (pivot < 65536) {
            encodeUniform(base, pivot);
            return;
        }
        int bits = 0;
        while ((pivot >> bits) != 0) ++bits;
        const uint32_t split = 1u << (bits - 16);
        encodeUniform(base / split, pivot / split + 1);
        encodeUniform(base % split, split);
    }
    Bytes flush() {
        normalize();
        const uint32_t t = (m_low >> 23) + 1;
        if (t > 0xFF)
            release(m_buffer + 1, 0x00);
        else
            release(m_buffer, 0xFF);
        m_out.push_back(static_cast<uint8_t>(t));
        m_out.insert(m_out.end(), 3, 0);
        return m_out;
    }

    // The state as the next coding step sees it (after its normalization, without its bytes).
    uint32_t nextLow() const {
        uint32_t low = m_low, range = m_range;
        for (; range <= 0x800000u; range <<= 8) low = (low << 8) & 0x7FFFFFFFu;
        return low;
    }
    uint32_t nextRange() const {
        uint32_t range = m_range;
        while (range <= 0x800000u) range <<= 8;
        return range;
    }
    const Stats &stats() const { return m_stats; }

private:
    void release(uint32_t first, uint8_t run) {
        m_out.push_back(static_cast<uint8_t>(first));
        m_out.insert(m_out.end(), m_help, run);
        m_help = 0;
    }
    void normalize() {
        while (m_range <= 0x800000u) {
            if (m_low < 0x7F800000u) {
                release(m_buffer, 0xFF);
                m_buffer = m_low >> 23;
            } else if (m_low & 0x80000000u) {
                ++m_stats.carries;
                if (m_help > 0) ++m_stats.carriesThroughFF;
                release(m_buffer + 1, 0x00);
                m_buffer = (m_low >> 23) & 0xFF;
            } else {
                ++m_help;
                m_stats.longestFF = std::max(m_stats.longestFF, m_help);
            }
            m_low = (m_low << 8) & 0x7FFFFFFFu;
            m_range <<= 8;
        }
    }

    Bytes m_out;
    uint32_t m_low = 0, m_range = 0x80000000u, m_buffer = 0, m_help = 0;
    Stats m_stats;
};

Bytes finish(APE::ByteBuffer &b, APE::RangeEncoder &e) {
    e.flush();
    return Bytes(b.data(), b.data() + b.size());
}

// A residual of roughly the given size: mostly near it, sometimes far above, rarely extreme
// (the int32 limits; for 32-bit audio also values past them, which take the 64-bit escape).
int64_t residual(zutest::Random &g, int scaleBits, bool wide) {
    const uint32_t pick = g.below(1000);
    if (pick == 0) return (g.next32() & 1) ? INT32_MAX : INT32_MIN;
    if (pick == 1 && wide) return (g.next32() & 1) ? (int64_t(1) << 40) + g.next32() : -(int64_t(1) << 39) - g.next32();
    int bits = scaleBits;
    if (pick < 30) bits = wide ? 40 : 31;
    else if (pick < 100) bits = std::min(scaleBits + 6, wide ? 40 : 31);
    const uint64_t mag = (uint64_t(g.next32()) << 32 | g.next32()) >> (64 - bits);
    const int64_t v = static_cast<int64_t>(mag >> 1);
    return (g.next32() & 1) ? v : -v;
}

// The residual whose symbol and base keep the coder's interval across the carry boundary 2^31
// of its window, so that 0xFF bytes pile up until a later value decides the carry.
int64_t straddling(const ReferenceEncoder &ref, uint32_t ksum) {
    const uint32_t pivot = std::max<uint32_t>(ksum >> 5, 1);
    uint32_t low = ref.nextLow(), range = ref.nextRange();
    if (pivot >= 65536 || low >= 0x80000000u) return 0;
    const uint32_t q = range >> 16;
    const uint64_t x = (0x80000000u - uint64_t(low)) / q;
    unsigned s = 0;
    while (s < 62 && APE::kSymbolTotal[s + 1] <= x) ++s;
    low += q * APE::kSymbolTotal[s];
    range = q * (APE::kSymbolTotal[s + 1] - APE::kSymbolTotal[s]);
    for (; range <= 0x800000u; range <<= 8) low = (low << 8) & 0x7FFFFFFFu;
    const uint32_t q2 = range / pivot;
    const uint64_t v = low >= 0x80000000u ? 0 : std::min<uint64_t>((0x80000000u - uint64_t(low)) / q2, pivot - 1);
    const uint64_t u = uint64_t(s) * pivot + v;
    return (u & 1) ? static_cast<int64_t>((u + 1) / 2) : -static_cast<int64_t>(u / 2);
}

// The textbook decoder of the same streams: one byte at a time, every quotient by a division,
// and the same limits on damaged input (past the end zero bytes and the error; quotients held to
// what the step allows).
class ReferenceDecoder {
public:
    ReferenceDecoder(const uint8_t *p, const uint8_t *end) : m_p(p), m_end(end) {
        next();
        m_buffer = next();
        m_low = m_buffer >> 1;
        m_range = 1u << 7;
    }
    bool error() const { return m_error; }
    const uint8_t *position() const { return m_p; }

    int64_t value(uint32_t &ksum) {
        uint32_t pivot = std::max<uint32_t>(ksum >> 5, 1);
        uint64_t overflow = symbol();
        if (overflow == 63) {
            overflow = uint64_t(direct16()) << 16;
            overflow |= direct16();
            if (overflow == 1) {
                pivot = 32768;
                overflow = symbol();
                if (overflow == 63) {
                    overflow = uint64_t(direct16()) << 16;
                    overflow |= direct16();
                }
            }
        }
        uint64_t base;
        if (pivot < 65536) {
            base = uniform(pivot);
        } else {
            uint32_t split = 1;
            while (pivot / split >= 65536) split *= 2;
            const uint64_t hi = uniform(pivot / split + 1);
            base = hi * split + uniform(split);
        }
        const uint64_t u = overflow * pivot + base;
        ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
        return (u & 1) ? static_cast<int64_t>((u >> 1) + 1) : -static_cast<int64_t>(u >> 1);
    }

private:
    uint8_t next() {
        if (m_p < m_end) return *m_p++;
        m_error = true;
        return 0;
    }
    void normalize() {
        for (; m_range <= 0x800000u; m_range <<= 8) {
            m_buffer = (m_buffer << 8) | next();
            m_low = (m_low << 8) | ((m_buffer >> 1) & 0xFF);
        }
    }
    uint32_t symbol() {
        normalize();
        const uint32_t q = m_range >> 16;
        uint32_t cf = m_low / q;
        if (cf > 65535) {
            m_error = true;
            cf = 65535;
        }
        uint32_t s = 0;
        while (APE::kSymbolTotal[s + 1] <= cf) ++s;
        m_low -= q * APE::kSymbolTotal[s];
        m_range = q * (APE::kSymbolTotal[s + 1] - APE::kSymbolTotal[s]);
        return s;
    }
    uint32_t direct16() {
        normalize();
        m_range >>= 16;
        uint32_t v = m_low / m_range;
        if (v > 0xFFFF) {
            m_error = true;
            v = 0xFFFF;
        }
        m_low -= m_range * v;
        return v;
    }
    uint32_t uniform(uint32_t n) {
        normalize();
        const uint32_t q = m_range / n;
        if (q == 0) {
            m_error = true;
            return 0;
        }
        uint32_t v = m_low / q;
        if (v >= n) {
            m_error = true;
            v = n - 1;
        }
        m_low -= q * v;
        m_range = q;
        return v;
    }

    const uint8_t *m_p, *m_end;
    uint32_t m_low = 0, m_range = 0, m_buffer = 0;
    bool m_error = false;
};

}  // namespace

TEST(ApeRangeCoder, ValuesGiveTheReferenceBytesIncludingCarriesThroughLongFFRuns) {
    zutest::Random g{12345};
    ReferenceEncoder::Stats total;
    uint64_t values = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const bool wide = trial % 5 == 4;
        const bool stereo = trial % 2 == 0;
        const int n = 1 + int(g.below(trial % 7 == 0 ? 6000 : 1200));
        // Input: residuals of a scale that drifts, with stretches that provoke held-back 0xFF runs.
        ReferenceEncoder ref;
        std::vector<int64_t> a, b;
        uint32_t ksumA = 16384, ksumB = 16384;
        int scale = 1 + int(g.below(wide ? 30 : 20));
        int straddle = 0;
        for (int i = 0; i < n; ++i) {
            if (g.below(64) == 0) scale = 1 + int(g.below(wide ? 30 : 20));
            if (straddle == 0 && g.below(40) == 0) straddle = 1 + int(g.below(200));
            for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                uint32_t &ksum = c == 0 ? ksumA : ksumB;
                const int64_t r = straddle > 0 ? straddling(ref, ksum) : residual(g, scale, wide);
                ref.encodeValue(ksum, r);
                (c == 0 ? a : b).push_back(r);
            }
            if (straddle > 0) --straddle;
        }
        const Bytes expected = ref.flush();
        values += a.size() + b.size();
        total.carries += ref.stats().carries;
        total.carriesThroughFF += ref.stats().carriesThroughFF;
        total.longestFF = std::max(total.longestFF, ref.stats().longestFF);

        // The same values one by one, through the loops over a whole channel, and (narrow) as
        // int32 like the frame encoder's; the buffer starts empty or with a few bytes in it, so
        // it grows while the coder runs.
        const std::vector<int32_t> a32(a.begin(), a.end()), b32(b.begin(), b.end());
        for (int way = 0; way < (wide ? 2 : 3); ++way) {
            SCOPED_TRACE(way == 0 ? "encodeValue" : way == 1 ? "encodeValues/encodePairs" : "int32");
            APE::ByteBuffer out;
            const size_t head = trial % 3;
            for (size_t i = 0; i < head; ++i) out.push(0xFF);
            APE::RangeEncoder enc(out);
            enc.reset();
            uint32_t kA = 16384, kB = 16384;
            if (way == 0) {
                for (size_t i = 0; i < a.size(); ++i) {
                    enc.encodeValue(kA, a[i]);
                    if (stereo) enc.encodeValue(kB, b[i]);
                }
            } else if (way == 1 && stereo) {
                enc.encodePairs(kA, a.data(), kB, b.data(), a.size());
            } else if (way == 1) {
                enc.encodeValues(kA, a.data(), a.size());
            } else if (stereo) {
                enc.encodePairs(kA, a32.data(), kB, b32.data(), a32.size());
            } else {
                enc.encodeValues(kA, a32.data(), a32.size());
            }
            Bytes got = finish(out, enc);
            ASSERT_EQ(Bytes(got.begin(), got.begin() + long(head)), Bytes(head, 0xFF));
            got.erase(got.begin(), got.begin() + long(head));
            ASSERT_EQ(got, expected);
            EXPECT_EQ(kA, ksumA);
            EXPECT_EQ(kB, stereo ? ksumB : 16384u);
        }

        // An independent reading: the decoder returns the values.
        if (trial % 10 == 0) {
            APE::RangeDecoder dec;
            dec.start(expected.data(), expected.data() + expected.size());
            uint32_t kA = 16384, kB = 16384;
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(dec.decodeValue(kA), a[i]) << "value " << i;
                if (stereo) {
                    ASSERT_EQ(dec.decodeValue(kB), b[i]) << "value " << i;
                }
            }
            EXPECT_FALSE(dec.error());
        }
    }
    // The sequences did reach the hard cases.
    std::printf("%llu values, %llu carries, %llu through 0xFF runs, longest run %u\n",
                (unsigned long long)values, (unsigned long long)total.carries,
                (unsigned long long)total.carriesThroughFF, total.longestFF);
    EXPECT_GT(total.carriesThroughFF, 200u);
    EXPECT_GE(total.longestFF, 100u);
}

TEST(ApeRangeCoder, SymbolDirectAndUniformStepsGiveTheReferenceBytes) {
    zutest::Random g{777};
    ReferenceEncoder::Stats total;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        ReferenceEncoder ref;
        APE::ByteBuffer out;
        APE::RangeEncoder enc(out);
        enc.reset();
        const int n = 1 + int(g.below(3000));
        for (int i = 0; i < n; ++i) {
            // Half of the steps aim at the carry boundary of the window (the top value or the
            // step just below 2^31), the rest are random.
            const bool aim = (i / 64) % 2 == 1;
            const uint32_t low = ref.nextLow(), range = ref.nextRange();
            switch (g.below(3)) {
            case 0: {
                unsigned s = g.below(64);
                if (aim && low < 0x80000000u) {
                    const uint64_t x = (0x80000000u - uint64_t(low)) / (range >> 16);
                    for (s = 0; s < 63 && APE::kSymbolTotal[s + 1] <= x; ++s) {
                    }
                }
                ref.encodeSymbol(s);
                enc.encodeSymbol(s);
                break;
            }
            case 1: {
                uint32_t v = g.next32() & 0xFFFF;
                if (aim && low < 0x80000000u) v = uint32_t(std::min<uint64_t>((0x80000000u - uint64_t(low)) / (range >> 16), 0xFFFF));
                ref.encodeDirect16(v);
                enc.encodeDirect16(v);
                break;
            }
            default: {
                const uint32_t nv = 1 + g.below(g.below(2) ? 65536 : 256);
                uint32_t v = g.below(nv);
                if (aim && low < 0x80000000u) v = uint32_t(std::min<uint64_t>((0x80000000u - uint64_t(low)) / (range / nv), nv - 1));
                ref.encodeUniform(v, nv);
                enc.encodeUniform(v, nv);
                break;
            }
            }
        }
        ASSERT_EQ(finish(out, enc), ref.flush());
        total.carriesThroughFF += ref.stats().carriesThroughFF;
        total.longestFF = std::max(total.longestFF, ref.stats().longestFF);
    }
    std::printf("%llu carries through 0xFF runs, longest run %u\n", (unsigned long long)total.carriesThroughFF,
                total.longestFF);
    EXPECT_GT(total.carriesThroughFF, 100u);
    EXPECT_GE(total.longestFF, 50u);
}

TEST(ApeRangeCoder, ReciprocalDivisionIsExactForEveryDivisorUpToTwoTo31) {
    zutest::Random g{4242};
    for (uint32_t d = 1; d < 65536; ++d) {
        // the 32-bit decoder's division first: it fills the entry where no test did before
        ASSERT_EQ(APE::divideByReciprocal(0x7FFFFFFFu, d), 0x7FFFFFFFu / d) << d;
        const APE::Reciprocal r = APE::reciprocalOf(d);
        EXPECT_EQ(APE::reciprocalOf(d).m, r.m);  // the second look-up reads the filled entry
        const uint32_t k = 0x80000000u / d;
        const uint32_t ns[] = {0, 1, d - 1, d, 0x800001u, 0x7FFFFFFFu, 0x80000000u, k * d, k * d - 1, g.next32() >> 1};
        for (uint32_t n : ns) {
            if (r.divide(n) != n / d || APE::divideByReciprocal(n, d) != n / d) {
                ADD_FAILURE() << n << " / " << d << ": " << r.divide(n) << ", " << APE::divideByReciprocal(n, d);
                return;
            }
        }
    }
}

// The decoder's quotient (a double division on 32-bit ARM) against the integer division, where
// rounding would show: numerators just below, at and above multiples, divisors of every size.
TEST(ApeRangeCoder, QuotientEqualsTheIntegerDivision) {
    zutest::Random g{77};
    std::vector<uint32_t> divisors = {1, 2, 3, 7, 128, 255, 32768, 65535, 65536, 65537, 0x7FFFFFFFu, 0x80000000u,
                                      0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 2000; ++i) divisors.push_back((g.next32() >> (g.next32() % 32)) | 1);
    for (uint32_t b : divisors) {
        const uint32_t top = 0xFFFFFFFFu / b;
        const uint32_t ks[] = {1, 2, top / 2, top > 0 ? top - 1 : 0, top, uint32_t(g.next32() % (uint64_t(top) + 1))};
        for (uint32_t k : ks) {
            const uint64_t m = uint64_t(k) * b;
            for (uint64_t a : {m - 1, m, m + 1, uint64_t(0xFFFFFFFFu), uint64_t(g.next32())}) {
                if (a > 0xFFFFFFFFu) continue;
                if (APE::quotient(uint32_t(a), b) != uint32_t(a) / b) {
                    ADD_FAILURE() << a << " / " << b << ": " << APE::quotient(uint32_t(a), b);
                    return;
                }
            }
        }
    }
}

// A narrow residual of exactly INT32_MIN has u = 2^32: at pivot 1 (ksum below 64) no 32-bit
// overflow holds it, and the encoder takes the 64-bit escape (symbol 63, overflow 1, then pivot
// 32768). The decoder of every bit depth reads it back, and the values after it too.
TEST(ApeRangeCoder, NarrowInt32MinAtPivotOneTakesTheEscapeAndDecodes) {
    std::vector<int32_t> v(400, 0);  // zeros bring ksum down to pivot 1
    v.push_back(INT32_MIN);
    for (int32_t x : {0, 1, -1, INT32_MAX, INT32_MIN, 7}) v.push_back(x);
    uint32_t k = 16384;
    for (size_t i = 0; i < 400; ++i) k += 0 - ((k + 16) >> 5);
    ASSERT_LT(k >> 5, 2u) << "pivot 1 at the INT32_MIN value";
    APE::ByteBuffer S;
    APE::RangeEncoder enc(S);
    enc.reset();
    uint32_t ksum = 16384;
    enc.encodeValues(ksum, v.data(), v.size());
    enc.flush();
    // The narrow entry (int32 values) and the 64-bit one (32-bit audio) code the same bytes.
    APE::ByteBuffer S64;
    APE::RangeEncoder enc64(S64);
    enc64.reset();
    uint32_t ksum64 = 16384;
    for (int32_t x : v) enc64.encodeValue(ksum64, int64_t(x));
    enc64.flush();
    ASSERT_EQ(S.size(), S64.size());
    EXPECT_TRUE(std::equal(S.data(), S.data() + S.size(), S64.data()));
    EXPECT_EQ(ksum, ksum64);

    APE::RangeDecoder dec;
    dec.start(S.data(), S.data() + S.size());
    uint32_t kd = 16384;
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(int32_t(dec.decodeValue(kd)), v[i]) << "value " << i;
    EXPECT_FALSE(dec.error());
    EXPECT_EQ(kd, ksum);
}

// The decoder against the textbook one, value by value (the value, the error flag and the
// position): on the encoder's streams of narrow and wide residuals (pivots from 1 to past 65535,
// escapes); on the same streams damaged (bytes changed, cut short, or noise), where quotients
// leave their range, low passes 2^31 and the data runs out; and on streams whose base lands on
// the last low of its interval (q * n - 1) or past it (the few lows of range above q * n, which
// no encoder reaches: a quotient of n).
TEST(ApeRangeCoder, DecoderReadsEveryStreamAsTheTextbookDecoder) {
    zutest::Random g{2024};
    uint64_t damagedErrors = 0, lastLows = 0, pastLows = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int damage = trial % 5;  // 0: intact, 1: bytes changed, 2: cut short, 3: noise, 4: edges
        const bool wide = trial % 3 == 2;
        std::vector<int64_t> v(1 + g.below(3000));
        std::vector<int> edge(v.size(), 0);  // 1: the last low, 2: past it (an error)
        ReferenceEncoder enc;
        uint32_t ksum = 16384;
        int scale = 1 + int(g.below(wide ? 30 : 20));
        for (size_t i = 0; i < v.size(); ++i) {
            if (g.below(100) == 0) scale = 1 + int(g.below(wide ? 30 : 20));
            const uint32_t pivot = std::max<uint32_t>(ksum >> 5, 1);
            if (damage == 4 && g.below(40) == 0 && pivot < 65536) {
                // Symbol s, then the base by a uniform step of the whole range (q 1): low lands
                // where the decoder's division by range / pivot gives pivot - 1 with the largest
                // remainder, or pivot and more.
                const unsigned sym = g.below(9);
                enc.encodeSymbol(sym);
                const uint32_t range = enc.nextRange(), q = range / pivot;
                const bool past = range % pivot != 0 && g.below(2) == 0;
                enc.encodeUniform(past ? range - 1 : q * pivot - 1, range);
                edge[i] = past ? 2 : 1;
                const uint64_t u = uint64_t(sym) * pivot + pivot - 1;
                v[i] = (u & 1) ? static_cast<int64_t>((u >> 1) + 1) : -static_cast<int64_t>(u >> 1);
                ksum += static_cast<uint32_t>((u + 1) / 2) - ((ksum + 16) >> 5);
                continue;
            }
            v[i] = (i / 256) % 4 == 1 ? 0 : residual(g, scale, wide);  // zero runs: pivot 1
            enc.encodeValue(ksum, v[i]);
        }
        Bytes S = enc.flush();
        const size_t at = S.size() > 1 ? 1 + g.below(uint32_t(S.size() - 1)) : 0;
        if (damage == 1) {
            for (int k = 0; k < 1 + int(g.below(8)); ++k) S[g.below(uint32_t(S.size()))] ^= uint8_t(1 + g.below(255));
        } else if (damage == 2) {
            S.resize(at);
        } else if (damage == 3) {
            for (size_t i = at; i < S.size(); ++i) S[i] = uint8_t(g.next32());
        }
        APE::RangeDecoder dec;
        dec.start(S.data(), S.data() + S.size());
        ReferenceDecoder ref(S.data(), S.data() + S.size());
        uint32_t kd = 16384, kr = 16384;
        const size_t n = v.size() + (damage == 0 || damage == 4 ? 0 : 64);  // damaged: on past the end too
        bool intact = damage == 0 || damage == 4;  // the values so far are the ones coded
        for (size_t i = 0; i < n; ++i) {
            const bool wasError = ref.error();
            const int64_t expected = ref.value(kr);
            ASSERT_EQ(dec.decodeValue(kd), expected) << "value " << i;
            ASSERT_EQ(dec.error(), ref.error()) << "value " << i;
            ASSERT_EQ(dec.position(), ref.position()) << "value " << i;
            ASSERT_EQ(kd, kr) << "value " << i;
            if (intact) {
                // The textbook decoder's own reading of the edges (the later values are noise:
                // the decoder's interval is no longer the encoder's).
                ASSERT_EQ(expected, v[i]) << "value " << i;
                ASSERT_EQ(ref.error(), edge[i] == 2) << "value " << i;
                lastLows += edge[i] == 1;
                pastLows += edge[i] == 2 && !wasError;
                intact = edge[i] == 0;
            }
        }
        if (damage == 0) {
            EXPECT_FALSE(dec.error());
        }
        damagedErrors += damage != 0 && dec.error();
    }
    // The damaged streams did reach the decoder's error paths, and the edges were coded.
    EXPECT_GT(damagedErrors, 300u);
    EXPECT_GT(lastLows, 50u);
    EXPECT_GT(pastLows, 50u);
}
