/*
 * Fixes the edge behaviour of the numeric helpers: conversions from double clamp to the target
 * type's range and treat NaN apart, and the unsigned counter sums and products stop at the maximum
 * instead of wrapping.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Shared/Numeric.h"

using namespace heltor;

TEST(Numeric, SaturatingTruncateTable) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(saturatingTruncate<int64_t>(nan), std::nullopt);
    EXPECT_EQ(saturatingTruncate<int64_t>(-3.7), -3);
    EXPECT_EQ(saturatingTruncate<int64_t>(812.6), 812);
    EXPECT_EQ(saturatingTruncate<int64_t>(inf), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturatingTruncate<int64_t>(-inf), std::numeric_limits<int64_t>::min());
    // The largest int64_t is about 9.22e18, so 9.3e18 does not fit. A plain cast of such a value
    // is undefined behaviour in C++, hence the clamp.
    EXPECT_EQ(saturatingTruncate<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturatingTruncate<uint64_t>(-1.5), 0u);
    // This literal is 2^64 as a double, one past the largest uint64_t.
    EXPECT_EQ(saturatingTruncate<uint64_t>(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(saturatingTruncate<int32_t>(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(truncateOrZero<int64_t>(nan), 0);
    EXPECT_EQ(roundOrZero<int64_t>(2.5), 3);
    EXPECT_EQ(roundOrZero<int64_t>(-2.5), -3);
}

TEST(Numeric, CountersSaturateInsteadOfWrapping) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(saturatingAdd(2, 3), 5u);
    EXPECT_EQ(saturatingAdd(max - 1, 1), max);
    EXPECT_EQ(saturatingAdd(max - 1, 2), max);
    EXPECT_EQ(saturatingAdd(1, max), max);
    EXPECT_EQ(saturatingMultiply(6, 7), 42u);
    EXPECT_EQ(saturatingMultiply(0, max), 0u);
    EXPECT_EQ(saturatingMultiply(max, 0), 0u);
    // max / 2 is 2^63 − 1, and twice that is 2^64 − 2, which still fits. One more in the first
    // factor makes the product 2^64, so it saturates.
    EXPECT_EQ(saturatingMultiply(max / 2, 2), max - 1);
    EXPECT_EQ(saturatingMultiply(max / 2 + 1, 2), max);
    EXPECT_EQ(saturatingMultiply(1ull << 32, 1ull << 32), max);
}
