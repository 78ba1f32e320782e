#pragma once
// The short tactile tick of a click. A desktop has no haptic device, so
// DesktopHaptics does nothing; tests count taps with RecordingHaptics.
// Main thread.

namespace veltrin::platform {

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void tap() = 0;
};

class DesktopHaptics final : public Haptics {
public:
    void tap() override;
};

class RecordingHaptics final : public Haptics {
public:
    void tap() override { ++taps; }
    int taps = 0;
};

} // namespace veltrin::platform
