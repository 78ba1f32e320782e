#pragma once
// How a notch value moves to a new target: a critically damped spring whose
// period is the duration (`smooth`), or an ease-in-out or ease-out timing
// curve over the duration. Equal when the kind and the duration are equal.
// A missing curve (std::nullopt where one is taken) is a jump, and so is a
// curve whose duration is not positive and finite: a spring of period 0 has
// infinite stiffness and an eased run of negative length never ends. Plain
// value, any thread.

namespace veltrin {

struct NotchCurve {
    enum class Kind { smooth, easeInOut, easeOut };
    Kind kind = Kind::smooth;
    double duration = 0; // seconds

    [[nodiscard]] static NotchCurve smooth(double duration) { return { Kind::smooth, duration }; }
    [[nodiscard]] static NotchCurve easeInOut(double duration) { return { Kind::easeInOut, duration }; }
    [[nodiscard]] static NotchCurve easeOut(double duration) { return { Kind::easeOut, duration }; }

    // A duration that can be animated over.
    [[nodiscard]] bool animates() const;

    friend bool operator==(const NotchCurve&, const NotchCurve&) = default;
};

} // namespace veltrin
