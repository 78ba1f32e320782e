/*
 * Does the arithmetic of media times in 128 bits, so that it stays exact and overflow is noticed
 * before narrowing.
 */
#include "platform/media/MediaTime.hpp"

#include <limits>
#include <numeric>
#include <stdexcept>

namespace veltrin::platform {

MediaTime::MediaTime(std::int64_t value, std::int64_t timeScale)
    : m_value(value)
    , m_timeScale(timeScale)
{
    if (timeScale <= 0)
        throw std::invalid_argument("a media time needs a positive time scale");
}

MediaTime MediaTime::fromNanoseconds(std::int64_t nanoseconds)
{
    return MediaTime(nanoseconds, nanosecondScale);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b)
{
    // Divides before multiplying to get the least common multiple: scales 2 and 24000 give 24000,
    // so 1/2 + 1/24000 becomes 12000 + 1 = 12001 over 24000.
    const __int128 scale = __int128(a.m_timeScale / std::gcd(a.m_timeScale, b.m_timeScale)) * b.m_timeScale;
    if (scale > std::numeric_limits<std::int64_t>::max())
        throw std::overflow_error("the sum of two media times needs too fine a time scale");
    // Each factor is below 2^63 in size, so the products and their sum fit in 128 bits.
    const __int128 sum = __int128(a.m_value) * (scale / a.m_timeScale) + __int128(b.m_value) * (scale / b.m_timeScale);
    if (sum > std::numeric_limits<std::int64_t>::max() || sum < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("the sum of two media times does not fit");
    return MediaTime(std::int64_t(sum), std::int64_t(scale));
}

int compare(const MediaTime& a, const MediaTime& b)
{
    // Both scales are positive, so cross-multiplying keeps the order; 64 × 64
    // bits always fits in 128.
    const __int128 left = __int128(a.m_value) * b.m_timeScale;
    const __int128 right = __int128(b.m_value) * a.m_timeScale;
    return left < right ? -1 : left > right ? 1 : 0;
}

} // namespace veltrin::platform
