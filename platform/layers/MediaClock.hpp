#pragma once
// The media clock of layer animations: seconds on CLOCK_MONOTONIC, the time
// base of every animation's begin time and of presentation values.
// Injectable: the engine reads MediaClock::shared(), which tests replace with
// a clock they move by hand so presentation values are read at exact times.
// Main thread only, like the layers it times.

namespace veltrin::platform {

class MediaClock {
public:
    virtual ~MediaClock();

    // Seconds since an arbitrary fixed point; never goes backwards.
    [[nodiscard]] virtual double now() const = 0;

    // The clock everyone reads: CLOCK_MONOTONIC unless replaced.
    [[nodiscard]] static MediaClock& shared();
    // Replaces the shared clock; nullptr restores the system clock. The clock
    // must outlive its use.
    static void setShared(MediaClock* clock);
};

} // namespace veltrin::platform
