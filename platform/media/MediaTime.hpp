#pragma once
// A time on the capture clock as a rational number of seconds: a 64-bit value
// over a positive 64-bit time scale (units per second). Capture buffers carry
// nanoseconds (time scale 1 000 000 000); audio sample counts use the sample
// rate as their time scale.
//
// - Comparison is exact across time scales (1/2 equals 12000/24000).
// - Addition is exact: the sum uses the least common multiple of the two time
//   scales; a sum that does not fit (value or time scale) throws
//   std::overflow_error rather than rounding.
// - seconds() is value / timeScale as a double, for arithmetic that wants it.
// - A plain value: any thread.

#include <cstdint>

namespace veltrin::platform {

class MediaTime {
public:
    // Throws std::invalid_argument for a time scale that is not positive.
    MediaTime(std::int64_t value, std::int64_t timeScale);

    [[nodiscard]] static MediaTime fromNanoseconds(std::int64_t nanoseconds);

    [[nodiscard]] std::int64_t value() const { return m_value; }
    [[nodiscard]] std::int64_t timeScale() const { return m_timeScale; }
    [[nodiscard]] double seconds() const { return double(m_value) / double(m_timeScale); }

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    // -1, 0 or 1 as a is before, at or after b.
    friend int compare(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
    friend bool operator!=(const MediaTime& a, const MediaTime& b) { return compare(a, b) != 0; }
    friend bool operator<(const MediaTime& a, const MediaTime& b) { return compare(a, b) < 0; }
    friend bool operator<=(const MediaTime& a, const MediaTime& b) { return compare(a, b) <= 0; }
    friend bool operator>(const MediaTime& a, const MediaTime& b) { return compare(a, b) > 0; }
    friend bool operator>=(const MediaTime& a, const MediaTime& b) { return compare(a, b) >= 0; }

    static constexpr std::int64_t nanosecondScale = 1'000'000'000;

private:
    std::int64_t m_value;
    std::int64_t m_timeScale;
};

} // namespace veltrin::platform
