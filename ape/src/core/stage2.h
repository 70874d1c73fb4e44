// Stage 1 and stage 2 of the encoder for 8/16/24-bit audio (int32 sums, wrapping) over a whole
// frame: stage 1 as plain block loops, stage 2 as a kernel chosen at run time. No decoding here.
#ifndef APE_CORE_STAGE2_H
#define APE_CORE_STAGE2_H

#include <cstddef>
#include <cstdint>

#include "core/inline.h"

namespace APE {

// Stage-2 kernels. Each runs from the reset state (weights 360, 317, -109, 98, 0...; histories
// zero) over n values and writes e_t = a_t - p_t. a: the channel's stage-1 values; b: the side
// signal's stage-1 values, or nullptr for a side signal that is zero throughout. e must not
// overlap a or b. The pair form runs two independent channels in one pass.
struct Stage2Kernels {
    void (*encode)(const int32_t *a, const int32_t *b, int32_t *e, size_t n);
    void (*encodePair)(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1, const int32_t *b1,
                       int32_t *e1, size_t n);
    const char *name;
};

enum class Stage2Choice { best, scalar, sse41, neon };

// The kernels for this CPU (best) or a forced choice; a forced choice that the build or the CPU
// does not offer gives the scalar kernels (name "scalar"); stage2Available tells.
Stage2Kernels selectStage2Kernels(Stage2Choice choice = Stage2Choice::best);
bool stage2Available(Stage2Choice choice);

// The reference kernels (the per-sample predictor of core/predictor.h).
void stage2EncodeScalar(const int32_t *a, const int32_t *b, int32_t *e, size_t n);
void stage2EncodePairScalar(const int32_t *a0, const int32_t *b0, int32_t *e0, const int32_t *a1,
                            const int32_t *b1, int32_t *e1, size_t n);

// Stage 1 over a block from the reset state: out[t] = x[t] - ((31 * x[t-1]) >> 5), x[-1] = 0,
// wrapping. For |x| < 2^26 (all 8/16/24-bit values and their X/Y transform) 31 * x fits in
// int32, so the loop stays in 32 bits and vectorises.
inline void stage1Block(const int32_t *__restrict x, int32_t *__restrict out, size_t n) {
    if (n == 0) return;
    out[0] = x[0];
    for (size_t t = 1; t < n; ++t)
        out[t] = static_cast<int32_t>(static_cast<uint32_t>(x[t]) - static_cast<uint32_t>((x[t - 1] * 31) >> 5));
}

// A chunk of the inputs of stage 2 as the SIMD kernels load them: a and b, and their first
// differences da_t = a_t - a_{t-1}, db_t = b_t - b_{t-1} (wrapping), each with the four positions
// before the chunk in front (zero before the frame). Index kPad + i holds position base + i.
// The kernels take the nine terms of position t as a_{t-1}, da_{t-1..t-3}, b_t, db_{t..t-3}.
constexpr size_t kStage2Chunk = 256;

struct Stage2Window {
    static constexpr size_t kPad = 4;
    alignas(16) int32_t a[kPad + kStage2Chunk], da[kPad + kStage2Chunk], b[kPad + kStage2Chunk],
        db[kPad + kStage2Chunk];
    size_t m = 0;  // positions in the current chunk

    Stage2Window() { clearPad(); }

    // The next chunk: n (1..kStage2Chunk) positions of a and b (b nullptr: zeros).
    APE_ALWAYS_INLINE void next(const int32_t *__restrict pa, const int32_t *__restrict pb, size_t n) {
        if (m != 0) {
            for (size_t k = 0; k < kPad; ++k) {
                a[k] = a[m + k];
                da[k] = da[m + k];
                b[k] = b[m + k];
                db[k] = db[m + k];
            }
        }
        m = n;
        fill(a, da, pa, n);
        if (pb != nullptr) {
            fill(b, db, pb, n);
        } else {
            for (size_t i = 0; i < n; ++i) b[kPad + i] = db[kPad + i] = 0;
        }
    }

private:
    static APE_ALWAYS_INLINE int32_t sub(int32_t x, int32_t y) {
        return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    }
    static APE_ALWAYS_INLINE void fill(int32_t *__restrict v, int32_t *__restrict d, const int32_t *__restrict src,
                                       size_t n) {
        v[kPad] = src[0];
        d[kPad] = sub(src[0], v[kPad - 1]);
        for (size_t i = 1; i < n; ++i) {
            v[kPad + i] = src[i];
            d[kPad + i] = sub(src[i], src[i - 1]);
        }
    }
    void clearPad() {
        for (size_t k = 0; k < kPad; ++k) a[k] = da[k] = b[k] = db[k] = 0;
    }
};

}  // namespace APE

#endif
