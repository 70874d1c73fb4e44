// The one pseudo-random generator of the test suites. A fixed algorithm, so a seed gives the same
// sequence on every compiler, library and platform and a failing case is reproduced from its seed:
// xorshift32 (shifts 13, 17, 5) whose state starts at seed * 2654435761 + 0x9E3779B9 (mod 2^32;
// 1 if that is 0). The test signals are made with it, and stored reference files were made from
// those signals: the algorithm and the seeding stay as they are. Not for anything but tests.
#ifndef ZU_RANDOM_H
#define ZU_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zutest {

class Random {
public:
    explicit Random(uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {
        if (s_ == 0) s_ = 1;
    }

    uint32_t next32() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // A value in [0, n) (0 when n is 0), by multiplying and keeping the high half.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t(next32()) * n) >> 32); }
    // A value in [lo, hi]; hi must not be below lo.
    int32_t uniform(int32_t lo, int32_t hi) {
        const uint64_t count = uint64_t(int64_t(hi) - int64_t(lo)) + 1;  // 1 to 2^32
        return static_cast<int32_t>(int64_t(lo) + int64_t((uint64_t(next32()) * count) >> 32));
    }
    int16_t i16() { return static_cast<int16_t>(next32() >> 16); }
    uint8_t byte() { return static_cast<uint8_t>(next32() >> 24); }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t &b : v) b = byte();
        return v;
    }

private:
    uint32_t s_;
};

}  // namespace zutest

#endif  // ZU_RANDOM_H
