// The 128-bit products and quotients behind the sound figures of tracks and of the writer.
#include <gtest/gtest.h>

#include <cstdint>

#include "movie/wide_math.h"

namespace {

TEST(WideMath, MulDivIsExactBeyondSixtyFourBits) {
    struct Case {
        uint64_t a, b, d, want;
    };
    const uint64_t max = ~uint64_t{0};
    const Case cases[] = {
        {0, 12345, 7, 0},
        {7, 6, 4, 10},                                    // rounds down
        {max, 1, 1, max},
        {max, max, max, max},                             // (2^64-1)^2 / (2^64-1)
        {uint64_t{1} << 40, uint64_t{1} << 40, uint64_t{1} << 20, uint64_t{1} << 60},
        {0xFFFFFFFFull * 4096, 0xFFFFFFFFull, 100000, 755578636907299513ull},  // 2^76 product
        {1000000007ull * 998244353ull, 1000000009ull, 998244353ull, 1000000016000000063ull},
        {max, 2, 2, max},
        {max, 3, 2, max},                                 // does not fit: all bits set
        {uint64_t{1} << 63, 4, 1, max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quapmath::MulDiv64(c.a, c.b, c.d), c.want) << c.a << " * " << c.b << " / " << c.d;
    }
}

TEST(WideMath, AddCarriesIntoTheHighHalf) {
    const quapmath::U128 x = quapmath::Add64(quapmath::Mul64(~uint64_t{0}, 1), 1);
    EXPECT_EQ(x.hi, 1u);
    EXPECT_EQ(x.lo, 0u);
    EXPECT_EQ(quapmath::Div64(x, 2), uint64_t{1} << 63);
}

}  // namespace
