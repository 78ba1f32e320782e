#pragma once
// The welcome step's two entrances as pure functions of the time since their
// trigger (`shown` changing, either way), so one clock per play drives every
// element and tests read any instant:
// - entrance: a line of text waits 0.1 s, rises 14 points into place over
//   0.6 s on (0.2, 0.8, 0.2, 1) while its letters close up from
//   tracking + 0.019 × size, and fades in linearly over 0.6 / 1.7 s;
// - pop: an element waits 0.04 + 0.06 × index s, grows over 0.46 s on
//   (0.2, 0.9, 0.3, 1.12), which passes its full size and comes back, from
//   its initial scale (0.35 wide and 0.6 high without one), and fades in
//   linearly over 0.46 / 3 s.
// Before any trigger and under reduce motion everything stands at rest.
// Also the timings of the accent sweeps. Pure, any thread.

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class WelcomeMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr double delay = 0.1; // s, before an entrance rises
    static constexpr double duration = 0.6; // s, an entrance's rise
    static constexpr double firstSweep = 1.2; // s, before the first accent sweep
    static constexpr double sweepInterval = 2.0; // s, between two sweeps
    // Past the longest play: where a clock rests between plays.
    static constexpr double rest = 10.0;

    // The animated value: progress 0 at the start, 1 at rest; opacity.
    struct Frame {
        double progress = 1;
        double opacity = 1;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    using QObject::QObject;

    [[nodiscard]] static Frame entrance(double t);
    [[nodiscard]] static Frame pop(double t, int index);

    // What an entrance line gets at `t`: letter spacing, downward offset and
    // opacity (0 while not shown).
    Q_INVOKABLE [[nodiscard]] static double entranceTracking(double t, double size, double tracking, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double entranceOffset(double t, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double entranceOpacity(double t, bool shown, bool reduceMotion);
    // What a popped element gets at `t`: its scale about the centre (x, y);
    // `initialScale` below 0 means none.
    Q_INVOKABLE [[nodiscard]] static QPointF popScale(double t, int index, double initialScale, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double popOpacity(double t, int index, bool shown, bool reduceMotion);
};

} // namespace veltrin
