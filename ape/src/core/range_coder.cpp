// Out-of-line parts of the range coder: the symbol tables and the reciprocal table.
// Everything on the per-sample path is inline in range_coder.h.
#include "core/range_coder.h"

namespace APE {

constexpr uint32_t kSymbolTotal[65] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351, 65416, 65447,
    65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493, 65494, 65495, 65496, 65497,
    65498, 65499, 65500, 65501, 65502, 65503, 65504, 65505, 65506, 65507, 65508, 65509, 65510,
    65511, 65512, 65513, 65514, 65515, 65516, 65517, 65518, 65519, 65520, 65521, 65522, 65523,
    65524, 65525, 65526, 65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534, 65535, 65536};

namespace {

constexpr SymbolBucketTable makeSymbolBuckets() {
    SymbolBucketTable t{};
    uint8_t s = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        while (kSymbolTotal[s + 1] <= 128 * i) ++s;
        t.b[i] = s;
    }
    return t;
}
constexpr SymbolStepTable makeSymbolSteps() {
    SymbolStepTable t{};
    for (int i = 0; i < 64; ++i) {
        const uint32_t f = kSymbolTotal[i + 1] - kSymbolTotal[i];
        t.s[i] = SymbolStep{kSymbolTotal[i], f, 0x800000u / f, 0x8000u / f, 0x80u / f, {0, 0, 0}};
    }
    return t;
}
}  // namespace

constexpr SymbolStepTable kSymbolSteps = makeSymbolSteps();

constexpr SymbolBucketTable kSymbolBuckets = makeSymbolBuckets();

std::atomic<uint32_t> g_reciprocalM[65536];
std::atomic<uint8_t> g_reciprocalS[65536];

Reciprocal fillReciprocal(uint32_t d) {
    uint32_t s = 31;
    while (((d - 1) >> (s - 31)) != 0) ++s;
    const uint32_t m = static_cast<uint32_t>(((uint64_t(1) << s) + d - 1) / d);
    g_reciprocalS[d].store(static_cast<uint8_t>(s), std::memory_order_relaxed);
    g_reciprocalM[d].store(m, std::memory_order_relaxed);
    return Reciprocal{m, s};
}


}  // namespace APE
