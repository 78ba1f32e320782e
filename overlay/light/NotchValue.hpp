#pragma once
// One number of a view that moves with the notch light: it animates with the
// same curves and the same motion as the painter (NotchMotion), sampled at
// each frame's target time from a frame ticker, so the chin's `chin` and
// `glint` stay in step with the drawn shape. A set() is applied at the next
// frame, as the painter applies its changes; the ticker runs only while the
// value moves. Main thread.

#include "overlay/light/NotchCurve.hpp"
#include "overlay/light/NotchMotion.hpp"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

class FrameTicker;
class FrameTickerSource;

class NotchValue final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit NotchValue(FrameTickerSource& frames, double value = 0, QObject* parent = nullptr);
    ~NotchValue() override;

    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] double target() const { return m_pending.empty() ? m_motion.target()[0] : m_pending.back().value; }
    [[nodiscard]] bool isMoving() const { return !m_pending.empty() || m_motion.isMoving(); }

    // No curve: a jump at the next frame.
    void set(double value, std::optional<NotchCurve> curve);

signals:
    void valueChanged();

private:
    void frame(double time);

    struct Pending {
        double value;
        std::optional<NotchCurve> curve;
    };

    FrameTickerSource& m_frames;
    std::unique_ptr<FrameTicker> m_ticker; // kept after invalidating, since that happens inside its own callback
    bool m_ticking = false;
    NotchMotion<1> m_motion;
    std::vector<Pending> m_pending; // set() calls not yet applied, oldest first
    double m_value;
};

} // namespace veltrin
