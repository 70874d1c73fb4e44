// One channel's values through a frame, and how the buffer grows.
#ifndef APE_FORMAT_CHANNEL_BUFFER_H
#define APE_FORMAT_CHANNEL_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stage2.h"

namespace APE {

// Room for need values: exactly that when it is the first need, else at least half as much again.
template <class T>
void growTo(std::vector<T> &v, size_t need) {
    if (need <= v.size()) return;
    if (need > v.capacity()) v.reserve(v.empty() ? need : std::max(need, v.capacity() + v.capacity() / 2));
    v.resize(need);
}

// A channel's buffer (or a slot's, with three or more channels). Its layout:
//
//   [0, kHistory)              the history: zeros, the values before the frame (every frame
//                              starts afresh). Stage 2 reads them behind block 0, and the side
//                              signal of Y (X one position late) starts with the last of them.
//   [kHistory, kHistory + n)   blocks(): one value per block. The encoder's read loop stores the
//                              stage-1 values there (wrap32 sums) or the values (sum64, full64);
//                              the decoder stores the residuals and turns them back in place.
//
// The residuals: the stage-2 kernel writes them from residualsAhead() = index 0 on, kHistory
// places ahead of the values it reads (it never overwrites one it still needs; the history is
// gone afterwards, hence clearHistory() at every frame's start, a no-op before the first
// reserve()). The scalar stages, the NN filters and the decoder work in place at blocks().
template <class T>
class ChannelBuffer {
public:
    static constexpr size_t kHistory = kStage2Lag;
    static_assert(kHistory >= kStage2Pad + 1, "room for the late side signal");

    // Room for nBlocks blocks; the values there stay. Throws std::bad_alloc.
    void reserve(size_t nBlocks) { growTo(m_v, kHistory + nBlocks); }
    T *blocks() { return m_v.data() + kHistory; }
    T *residualsAhead() { return m_v.data(); }
    void clearHistory() {
        if (m_v.size() >= kHistory) std::fill(m_v.begin(), m_v.begin() + kHistory, T(0));
    }

private:
    std::vector<T> m_v;
};

}  // namespace APE

#endif
