#pragma once
// The painter's display link: it calls its step on the painter thread at
// every refresh of the screen, with now and next (when the frame being
// prepared will be shown), in seconds on CLOCK_MONOTONIC, until paused.
// install(), setPaused() and the steps run on the painter thread; paused()
// may be read from any thread. A clock starts paused.

#include <functional>
#include <memory>

namespace veltrin {

class FrameClock {
public:
    using Step = std::function<void(double now, double next)>;

    virtual ~FrameClock();

    virtual void install(Step step) = 0;
    virtual void setPaused(bool paused) = 0;
    [[nodiscard]] virtual bool paused() const = 0;

    // The screen's clock: a precise timer at `refreshRate` frames a second
    // (60 when that is not a positive number).
    [[nodiscard]] static std::unique_ptr<FrameClock> display(double refreshRate);
};

} // namespace veltrin
