/*
 * Pins down exact rational arithmetic: times on different scales compare by their true value, sums
 * land on a common time scale, and whatever cannot be held exactly throws instead of being
 * rounded.
 */
#include "platform/media/MediaTime.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace veltrin::platform {
namespace {

TEST(MediaTime, ComparesExactlyAcrossTimeScales)
{
    EXPECT_EQ(MediaTime(1, 2), MediaTime(12000, 24000));
    EXPECT_LT(MediaTime(999'999'999, 1'000'000'000), MediaTime(24000, 24000));
    EXPECT_GT(MediaTime(1'000'000'001, 1'000'000'000), MediaTime(1, 1));
    // Values whose products overflow 64 bits still compare.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 3;
    EXPECT_LT(MediaTime(big, 1'000'000'000), MediaTime(big, 999'999'999));
    EXPECT_DOUBLE_EQ(MediaTime(36000, 24000).seconds(), 1.5);
}

TEST(MediaTime, AddsExactlyOverTheCommonTimeScale)
{
    // 1/3 is 8000/24000, so adding 1/24000 gives 8001/24000.
    const MediaTime sum = MediaTime(1, 3) + MediaTime(1, 24000);
    EXPECT_EQ(sum.timeScale(), 24000);
    EXPECT_EQ(sum.value(), 8001);
    EXPECT_EQ(MediaTime::fromNanoseconds(500'000'000) + MediaTime(12000, 24000), MediaTime(1, 1));
    // The least common multiple of 1'000'000'000 and 24000 is 3'000'000'000, which is beyond a
    // signed 32-bit scale.
    EXPECT_EQ((MediaTime::fromNanoseconds(1) + MediaTime(1, 24000)).timeScale(), 3'000'000'000);
    EXPECT_EQ(MediaTime(7, 3) + MediaTime(-7, 3), MediaTime(0, 1));
}

TEST(MediaTime, RefusesWhatItCannotHoldExactly)
{
    EXPECT_THROW(MediaTime(1, 0), std::invalid_argument);
    // Both scales are prime, so their common scale is their product, near 2^64.
    EXPECT_THROW(MediaTime(1, 4'294'967'291) + MediaTime(1, 4'294'967'279), std::overflow_error);
    EXPECT_THROW(MediaTime(std::numeric_limits<std::int64_t>::max(), 1) + MediaTime(1, 1), std::overflow_error);
}

} // namespace
} // namespace veltrin::platform
