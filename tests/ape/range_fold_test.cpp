// The range encoder's entry for int32 residuals against its 64-bit entry: the same bytes and the
// same ksum around the magnitudes where 32-bit targets leave the one-register fold (|r| near
// 2^30) and at the int32 limits, at small and large pivots; the decoder reads them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/range_coder.h"

TEST(ApeRangeFold, NarrowEntryEqualsTheWideOneAroundTheFoldLimits) {
    std::vector<int32_t> edges;
    for (int64_t c : {int64_t(1) << 30, -(int64_t(1) << 30), int64_t(INT32_MAX), int64_t(INT32_MIN), int64_t(0)})
        for (int64_t d = -3; d <= 3; ++d) {
            const int64_t x = c + d;
            if (x >= INT32_MIN && x <= INT32_MAX) edges.push_back(int32_t(x));
        }
    // Each edge value after a run that sets the pivot: zeros (pivot 1), small values, and large
    // ones (pivot of 2^16 and more).
    const int32_t leads[] = {0, 100, 5000000, 1 << 29};
    for (int32_t lead : leads) {
        SCOPED_TRACE("after values of " + std::to_string(lead));
        std::vector<int32_t> v;
        for (int32_t e : edges) {
            for (int i = 0; i < 60; ++i) v.push_back((i & 1) ? lead : -lead);
            v.push_back(e);
        }
        APE::ByteBuffer S, S64;
        APE::RangeEncoder enc(S), enc64(S64);
        enc.reset();
        enc64.reset();
        uint32_t ksum = 16384, ksum64 = 16384;
        enc.encodeValues(ksum, v.data(), v.size());  // the int32 entry
        for (int32_t x : v) enc64.encodeValue(ksum64, int64_t(x));
        EXPECT_EQ(ksum, ksum64);
        enc.flush();
        enc64.flush();
        ASSERT_EQ(S.size(), S64.size());
        EXPECT_TRUE(std::equal(S.data(), S.data() + S.size(), S64.data()));
        APE::RangeDecoder dec;
        dec.start(S.data(), S.data() + S.size());
        uint32_t kd = 16384;
        for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(dec.decodeValue(kd), int64_t(v[i])) << "value " << i;
        EXPECT_FALSE(dec.error());
    }
}
