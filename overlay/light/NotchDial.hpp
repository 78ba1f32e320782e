#pragma once
// The processing dial's angle in turns: it turns at 0.85 turns a second, at
// 0.12 while listening, and after each change of speed ramps linearly from
// the old speed to the new one over 0.4 s, so the angle never jumps. Times
// are media seconds. Plain value; the painter keeps it on its own thread.

namespace veltrin {

struct NotchDial {
    static constexpr double ramp = 0.4; // seconds
    static constexpr double listening = 0.12; // turns per second
    static constexpr double idle = 0.85;

    double phase = 0; // turns made by `since`
    double since = 0; // media seconds of the last change of speed
    double was = idle; // speed at `since`, turns per second
    double speed = idle; // the speed being approached

    [[nodiscard]] static NotchDial at(double time) { return { 0, time, idle, idle }; }

    // The total turns at `time`; a time before `since` extrapolates the ramp.
    [[nodiscard]] double turned(double time) const;
    void listen(bool listening, double time);

    friend bool operator==(const NotchDial&, const NotchDial&) = default;
};

} // namespace veltrin
