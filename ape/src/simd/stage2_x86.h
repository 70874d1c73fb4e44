// Parts shared by the x86 stage-2 kernels: unaligned loads and the cross terms computed ahead of
// the serial loop. Internal linkage on purpose: each kernel file compiles them with its own flags.
#ifndef APE_SIMD_STAGE2_X86_H
#define APE_SIMD_STAGE2_X86_H

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

namespace APE {
namespace {

inline __m128i loadu(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void storeu(int32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

inline int32_t wsub(int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y)); }
inline int32_t wadd(int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y)); }
inline int32_t wsign(int32_t x, int32_t y) { return y > 0 ? x : y < 0 ? wsub(0, x) : 0; }

// <sgn(d_{t-1}), d_t> of the channel terms (kA) and of the side terms (kB), for positions
// t = base .. base + m - 1, into k[2 i], k[2 i + 1]. With r_u = sgn(da_{u-1}) da_u (da: first
// differences): kA_t = sgn(a_{t-2}) a_{t-1} + r_{t-1} + r_{t-2} + r_{t-3}, and kB_t likewise with
// the five side terms: sgn(b_{t-1}) b_t + rb_t + ... + rb_{t-3}. Reads a[t-5 .. t-1], b[t-5 .. t].
template <bool kSide>
void crossTerms(const int32_t *a, const int32_t *b, size_t base, size_t m, int32_t *k) {
    size_t i = 0;
    // Vectors read up to position t + 3 <= base + m - 1 for a - 1 and b: within the frame.
    for (; i + 4 <= m; i += 4) {
        const size_t t = base + i;
        const __m128i a1 = loadu(a + t - 1), a2 = loadu(a + t - 2), a3 = loadu(a + t - 3), a4 = loadu(a + t - 4),
                      a5 = loadu(a + t - 5);
        const __m128i d1 = _mm_sub_epi32(a1, a2), d2 = _mm_sub_epi32(a2, a3), d3 = _mm_sub_epi32(a3, a4),
                      d4 = _mm_sub_epi32(a4, a5);
        const __m128i kA = _mm_add_epi32(_mm_add_epi32(_mm_sign_epi32(a1, a2), _mm_sign_epi32(d1, d2)),
                                         _mm_add_epi32(_mm_sign_epi32(d2, d3), _mm_sign_epi32(d3, d4)));
        __m128i kB = _mm_setzero_si128();
        if (kSide) {
            const __m128i b0 = loadu(b + t), b1 = loadu(b + t - 1), b2 = loadu(b + t - 2), b3 = loadu(b + t - 3),
                          b4 = loadu(b + t - 4), b5 = loadu(b + t - 5);
            const __m128i e0 = _mm_sub_epi32(b0, b1), e1 = _mm_sub_epi32(b1, b2), e2 = _mm_sub_epi32(b2, b3),
                          e3 = _mm_sub_epi32(b3, b4), e4 = _mm_sub_epi32(b4, b5);
            kB = _mm_add_epi32(_mm_add_epi32(_mm_sign_epi32(b0, b1), _mm_sign_epi32(e0, e1)),
                               _mm_add_epi32(_mm_add_epi32(_mm_sign_epi32(e1, e2), _mm_sign_epi32(e2, e3)),
                                             _mm_sign_epi32(e3, e4)));
        }
        storeu(k + 2 * i, _mm_unpacklo_epi32(kA, kB));
        storeu(k + 2 * i + 4, _mm_unpackhi_epi32(kA, kB));
    }
    for (; i < m; ++i) {
        const ptrdiff_t t = static_cast<ptrdiff_t>(base + i);  // t - 5 may be negative (history)
        auto da = [a](ptrdiff_t u) { return wsub(a[u], a[u - 1]); };
        k[2 * i] = wadd(wadd(wsign(a[t - 1], a[t - 2]), wsign(da(t - 1), da(t - 2))),
                        wadd(wsign(da(t - 2), da(t - 3)), wsign(da(t - 3), da(t - 4))));
        k[2 * i + 1] = 0;
        if (kSide) {
            auto db = [b](ptrdiff_t u) { return wsub(b[u], b[u - 1]); };
            k[2 * i + 1] = wadd(wadd(wadd(wsign(b[t], b[t - 1]), wsign(db(t), db(t - 1))),
                                     wadd(wsign(db(t - 1), db(t - 2)), wsign(db(t - 2), db(t - 3)))),
                                wsign(db(t - 3), db(t - 4)));
        }
    }
}

}  // namespace
}  // namespace APE

#endif
