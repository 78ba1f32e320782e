#pragma once
// A critically damped spring for QML: `value` follows `target` with the
// given `response` (seconds), keeping its velocity when the target moves
// again, so a view can retarget at any moment without a jump. Ticks on the
// media clock about 60 times a second while moving and stops once within
// 0.001 of the target. With `immediate` set (for reduce motion) the value
// jumps to the target. Main thread only.

#include <QObject>
#include <QTimer>

namespace veltrin::platform {

class SpringFollower : public QObject {
    Q_OBJECT
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
    Q_PROPERTY(double response READ response WRITE setResponse NOTIFY responseChanged)
    Q_PROPERTY(bool immediate READ immediate WRITE setImmediate NOTIFY immediateChanged)
    Q_PROPERTY(bool moving READ isMoving NOTIFY movingChanged)
public:
    explicit SpringFollower(QObject* parent = nullptr);

    [[nodiscard]] double target() const { return m_target; }
    void setTarget(double target);
    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] double response() const { return m_response; }
    void setResponse(double seconds);
    [[nodiscard]] bool immediate() const { return m_immediate; }
    void setImmediate(bool immediate);
    [[nodiscard]] bool isMoving() const { return m_timer.isActive(); }

    // Moves the spring to the media time `now` (the timer calls it).
    void step(double now);

Q_SIGNALS:
    void targetChanged();
    void valueChanged();
    void responseChanged();
    void immediateChanged();
    void movingChanged();

private:
    void setValue(double value);
    void stop();

    double m_target = 0;
    double m_value = 0;
    double m_velocity = 0; // per second
    double m_response = 0.3; // seconds, > 0
    double m_last = 0; // media time of the last step
    bool m_immediate = false;
    QTimer m_timer;
};

} // namespace veltrin::platform
