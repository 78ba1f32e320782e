#pragma once
// Frame callbacks for a driven scene: a FrameTickerSource hands out links
// that call back on the main thread with each frame's target media time until
// invalidated (or destroyed). The view hosting a scene is one source;
// screen() is the fallback, a 60-per-second timer on the media clock, and is
// absent while the application has no screen. Main thread only.

#include <functional>
#include <memory>

namespace veltrin {

class FrameTicker {
public:
    virtual ~FrameTicker();
    virtual void invalidate() = 0;
};

class FrameTickerSource {
public:
    virtual ~FrameTickerSource();
    // A running link; nullptr when this source cannot give one.
    [[nodiscard]] virtual std::unique_ptr<FrameTicker> link(std::function<void(double targetTime)> frame) = 0;

    // The main screen's source, or nullptr without a screen.
    [[nodiscard]] static FrameTickerSource* screen();
};

} // namespace veltrin
