#pragma once
// A timing curve: the cubic Bézier from (0, 0) to (1, 1) through two control
// points, as the animations give them (never Qt's named curves, whose control
// points differ). value(x) solves the curve for the input x ∈ 0…1 and returns
// its y; inputs outside 0…1 are clamped. Plain value, any thread.

#include <QString>

namespace veltrin::platform {

class TimingFunction {
public:
    constexpr TimingFunction(double x1, double y1, double x2, double y2)
        : m_x1(x1)
        , m_y1(y1)
        , m_x2(x2)
        , m_y2(y2)
    {
    }

    [[nodiscard]] static TimingFunction linear() { return { 0.0, 0.0, 1.0, 1.0 }; }
    [[nodiscard]] static TimingFunction easeIn() { return { 0.42, 0.0, 1.0, 1.0 }; }
    [[nodiscard]] static TimingFunction easeOut() { return { 0.0, 0.0, 0.58, 1.0 }; }
    [[nodiscard]] static TimingFunction easeInEaseOut() { return { 0.42, 0.0, 0.58, 1.0 }; }
    // The "default" curve.
    [[nodiscard]] static TimingFunction standard() { return { 0.25, 0.1, 0.25, 1.0 }; }
    // By the names "linear", "easeIn", "easeOut", "easeInEaseOut",
    // "default"; an unknown name gives linear.
    [[nodiscard]] static TimingFunction named(const QString& name);

    [[nodiscard]] double value(double x) const;
    [[nodiscard]] bool isLinear() const { return m_x1 == m_y1 && m_x2 == m_y2; }

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    double m_x1, m_y1, m_x2, m_y2;
};

} // namespace veltrin::platform
