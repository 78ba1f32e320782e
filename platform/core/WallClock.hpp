#pragma once
// The wall clock (time since 1970), behind a seam so tests can set it, also
// backwards. Time that must not jump (timeouts, sleeps) uses the continuous
// clock of the concurrency layer instead.

#include <QtGlobal>

namespace veltrin::platform {

class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual qint64 millisecondsSince1970() const = 0;

    // The clock everyone reads: the system clock unless replaced.
    [[nodiscard]] static const WallClock& shared();
    // Replaces the shared clock; nullptr restores the system clock. The clock
    // must outlive its use.
    static void setShared(const WallClock* clock);
};

} // namespace veltrin::platform
