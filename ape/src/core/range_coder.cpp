// Out-of-line parts of the range coder: the encoder's symbol steps and the reciprocal table.
// Everything on the per-sample path is inline in range_coder.h.
#include "core/range_coder.h"

namespace APE {

namespace {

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
