#pragma once
// The notch's motion for one opening: it turns the dictation state, the offer
// and the cancel cross into six phases, plays a timed script for each by
// animating the light's pose, pushes everything else the light draws (the
// layout, the colours, the level bars, the listening flag, the cross's look)
// each time the value it depends on changes, and keeps the chin's `chin` and
// `glint` in step with the light for NotchHaloView.qml.
//
// Made by the overlay at every opening with that opening's number (`take`);
// once the light serves a newer opening every animation of this halo is
// ignored. Phases, the first that holds: a celebration shows → unlocked; an
// offer shows → offered, or closingOffer while it closes; recording or
// processing → active; a completion with a text ("Copied") → completed;
// else idle. The phase's script runs as a task keyed by the phase and the
// offer's shine as one keyed by the offer's start, so a change cancels and
// restarts them. Times are the media clock's; waits sleep on the continuous
// clock, a deadline as max(0, deadline − now).
//
// Main thread. The models, the light and the clocks must outlive the halo.

#include "achievements/CelebrationBurst.hpp"
#include "overlay/NotchCancel.hpp"
#include "overlay/NotchOffer.hpp"
#include "overlay/light/NotchCurve.hpp"
#include "overlay/light/NotchLayout.hpp"
#include "overlay/light/NotchValue.hpp"
#include "platform/concurrency/KeyedTask.hpp"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>
#include <stop_token>

namespace veltrin {

class Dictation;
class FrameTickerSource;
class NotchLight;
struct NotchPose;

namespace platform {
class ContinuousClock;
}

class NotchHalo final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant layout READ layoutValue NOTIFY layoutChanged)
    Q_PROPERTY(QVariant offerContent READ offerContentValue NOTIFY offerChanged)
    Q_PROPERTY(bool offerPressed READ offerPressed NOTIFY offerChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY paletteChanged)
    Q_PROPERTY(double chin READ chin NOTIFY chinChanged)
    Q_PROPERTY(double glint READ glint NOTIFY glintChanged)

public:
    enum class Phase { active, completed, unlocked, offered, closingOffer, idle };
    Q_ENUM(Phase)

    struct Services {
        Dictation& dictation;
        NotchOffer& offer;
        NotchCancel& cancelling;
        NotchLight& light;
        FrameTickerSource& frames; // moves `chin` and `glint`
        platform::ContinuousClock& clock;
        std::function<QColor()> accent; // the accent colour now
        std::function<bool()> reduceMotion;
    };

    static constexpr double opening = CelebrationBurst::launch; // the chin opens and folds in this long
    // How long a celebration badge stays: the chin opens 0.56 s after it
    // began, stays `opening` + 3.2 s, folds in `opening`, and 0.1 s more.
    static constexpr double celebrating = opening + (opening + 0.56 + 3.2) + 0.1;
    static constexpr double chinDelay = 0.56; // from a badge's or offer's start to the chin opening
    static constexpr double offerTime = 3.2; // an untouched open offer stays this long
    static constexpr double tick = 0.05; // the offer countdown's step

    // Shows at once: the light appears, every handler runs once and the
    // phase's script starts on a later turn.
    NotchHalo(int take, QSizeF notch, Services services, QObject* parent = nullptr);
    ~NotchHalo() override;

    [[nodiscard]] int take() const { return m_take; }
    [[nodiscard]] Phase phase() const;
    // Recording a take that has started delivering, with nothing else shown.
    [[nodiscard]] bool listening() const;
    [[nodiscard]] bool opened() const { return m_opened; }
    // The three level bars: the groups scaled so the loudest reaches the level.
    [[nodiscard]] QList<double> levels() const;
    [[nodiscard]] QList<double> groups() const;
    // The accent and an even mix of white and the accent.
    [[nodiscard]] std::array<QColor, 2> palette() const;
    [[nodiscard]] NotchLayout layout() const;

    [[nodiscard]] QColor tint() const { return palette()[0]; }
    [[nodiscard]] double chin() const { return m_chin.value(); }
    [[nodiscard]] double glint() const { return m_glint.value(); }
    [[nodiscard]] bool offerPressed() const;

    // The one way the halo moves the light: nothing once stale; else the
    // change animates the light's pose and `chin` and `glint` follow it with
    // the same curve.
    void animate(std::optional<NotchCurve> curve, const std::function<void(NotchPose&)>& change);
    void foldChin();

    // The accent setting changed.
    void repaint();

signals:
    void layoutChanged();
    void offerChanged();
    void paletteChanged();
    void chinChanged();
    void glintChanged();

private:
    // Runs each handler whose value changed since it last ran.
    void update();
    QCoro::Task<> transition(Phase phase, std::stop_token token);
    QCoro::Task<> shine(std::optional<double> began, std::stop_token token);
    QCoro::Task<> sweeps(std::stop_token token);
    QCoro::Task<> wait(double seconds, std::stop_token token);
    QCoro::Task<> waitUntil(std::optional<double> mediaTime, std::stop_token token);
    [[nodiscard]] bool mounted() const;
    [[nodiscard]] QVariant layoutValue() const { return QVariant::fromValue(layout()); }
    [[nodiscard]] QVariant offerContentValue() const;

    int m_take;
    QSizeF m_notch;
    Services m_s;
    NotchValue m_chin;
    NotchValue m_glint;
    bool m_opened = false;
    bool m_first = true;

    // What each handler last saw.
    std::optional<NotchLayout> m_layout;
    std::optional<std::array<QColor, 2>> m_palette;
    std::optional<QList<double>> m_levels;
    std::optional<bool> m_listening;
    std::optional<QList<double>> m_groups;
    std::optional<std::pair<bool, bool>> m_cross;
    std::optional<Phase> m_phase;
    std::optional<bool> m_locked;
    std::optional<std::optional<double>> m_began;

    platform::KeyedTask m_script;
    platform::KeyedTask m_shine;
};

} // namespace veltrin
