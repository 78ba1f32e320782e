/*
 * Model signals funnel into update(), which recomputes what the light needs, compares it with what
 * was last sent and passes on the differences. A new phase starts transition(), a coroutine that
 * waits and changes the pose step by step; pose changes go through animate(), which also moves the
 * chin and glint values. The scripts feed back into the same path: the active one sets m_opened
 * and calls update() itself, while the offer's scripts change the offer, whose signals lead to the
 * next phase.
 */
#include "overlay/NotchHalo.hpp"

#include "dictation/Dictation.hpp"
#include "lipreading/ActivityBands.hpp"
#include "overlay/NotchTime.hpp"
#include "overlay/light/NotchLight.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/layers/MediaClock.hpp"
#include "ui/SceneTokens.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace veltrin {

namespace {

using notchTime::now;
using notchTime::span;

QList<double> list(const ActivityBands::Bands& bands)
{
    return { bands[0], bands[1], bands[2] };
}

} // namespace

NotchHalo::NotchHalo(int take, QSizeF notch, Services services, QObject* parent)
    : QObject(parent)
    , m_take(take)
    , m_notch(notch)
    , m_s(std::move(services))
    , m_chin(m_s.frames)
    , m_glint(m_s.frames)
{
    connect(&m_chin, &NotchValue::valueChanged, this, &NotchHalo::chinChanged);
    connect(&m_glint, &NotchValue::valueChanged, this, &NotchHalo::glintChanged);
    Dictation& d = m_s.dictation;
    for (auto signal : { &Dictation::isRecordingChanged, &Dictation::isProcessingChanged, &Dictation::completionChanged,
             &Dictation::celebrationChanged, &Dictation::isReadyChanged, &Dictation::isLockedChanged,
             &Dictation::bandsChanged, &Dictation::levelChanged })
        connect(&d, signal, this, &NotchHalo::update);
    connect(&m_s.offer, &NotchOffer::contentChanged, this, &NotchHalo::update);
    connect(&m_s.offer, &NotchOffer::beganChanged, this, &NotchHalo::update);
    connect(&m_s.offer, &NotchOffer::closingChanged, this, &NotchHalo::update);
    // Goes straight to offerChanged because update() compares nothing that depends on the offer
    // being pressed.
    connect(&m_s.offer, &NotchButton::pressedChanged, this, &NotchHalo::offerChanged);
    connect(&m_s.cancelling, &NotchButton::hoveredChanged, this, &NotchHalo::update);
    connect(&m_s.cancelling, &NotchButton::pressedChanged, this, &NotchHalo::update);

    // phase() reads the models directly, so it is usable here although update() has not yet
    // recorded a phase.
    m_s.light.appear(phase() == Phase::active ? NotchCurve::easeOut(0.1) : NotchCurve::easeInOut(0.2));
    update();
}

NotchHalo::~NotchHalo() = default;

// Computed afresh at each call, whereas m_phase is the phase last scripted. The order of the tests
// is the priority: a recording that starts while an offer is visible stays `offered` until the
// offer is gone.
NotchHalo::Phase NotchHalo::phase() const
{
    const Dictation& d = m_s.dictation;
    if (d.celebration())
        return Phase::unlocked;
    if (m_s.offer.isVisible())
        return m_s.offer.isClosing() ? Phase::closingOffer : Phase::offered;
    if (d.isRecording() || d.isProcessing())
        return Phase::active;
    if (d.completion() && d.completion()->text)
        return Phase::completed;
    return Phase::idle;
}

bool NotchHalo::listening() const
{
    const Dictation& d = m_s.dictation;
    return phase() == Phase::active && d.isRecording() && d.isReady() && !d.isProcessing();
}

QList<double> NotchHalo::groups() const
{
    // The bars stay at rest until the active script has set m_opened, even if bands already
    // arrive.
    if (!(m_opened && listening()))
        return list(ActivityBands::groups({}));
    const QList<double>& bands = m_s.dictation.bands();
    return list(ActivityBands::groups(std::span<const double>(bands.constData(), size_t(bands.size()))));
}

QList<double> NotchHalo::levels() const
{
    if (!(m_opened && listening()) || m_s.dictation.bands().isEmpty())
        return { 0, 0, 0 };
    QList<double> g = groups();
    const double m = *std::max_element(g.begin(), g.end());
    // Dividing by the loudest group keeps the proportions: groups 0.2, 0.4, 0.1 at level 0.5
    // become 0.25, 0.5, 0.125. The floor of 0.001 prevents a division by zero in silence and keeps
    // tiny noise from being scaled up to the full level.
    const double d = m <= 0.001 ? 0.001 : m;
    for (double& value : g)
        value = value * m_s.dictation.level() / d;
    return g;
}

std::array<QColor, 2> NotchHalo::palette() const
{
    const QColor accent = m_s.accent();
    return { accent, SceneTokens::mix(accent, Qt::white, 0.5) };
}

NotchLayout NotchHalo::layout() const
{
    const Dictation& d = m_s.dictation;
    const QString text = d.completion() && d.completion()->text ? *d.completion()->text : QString();
    return NotchLayout(m_notch, text, d.celebration(), m_s.offer.content());
}

bool NotchHalo::offerPressed() const
{
    return m_s.offer.pressed();
}

QVariant NotchHalo::offerContentValue() const
{
    return m_s.offer.content() ? QVariant::fromValue(*m_s.offer.content()) : QVariant();
}

bool NotchHalo::mounted() const
{
    return m_s.light.mount() == m_take;
}

void NotchHalo::animate(std::optional<NotchCurve> curve, const std::function<void(NotchPose&)>& change)
{
    if (!mounted())
        return;
    m_s.light.animate(curve, change);
    // Read after the change has been applied, so chin and glint take the new targets. A change
    // that touches neither, such as the lock, leaves them alone instead of restarting them with an
    // unrelated curve.
    const NotchPose& pose = m_s.light.pose();
    if (pose.chin != m_chin.target() || pose.glint != m_glint.target()) {
        m_chin.set(pose.chin, curve);
        m_glint.set(pose.glint, curve);
    }
}

void NotchHalo::foldChin()
{
    animate(NotchCurve::easeInOut(opening), [](NotchPose& p) {
        p.borderOpacity = 0;
        p.chin = 0;
    });
}

void NotchHalo::repaint()
{
    // The accent arrives through a plain function without a signal, so the caller has to prompt
    // the comparison; an unchanged colour sends nothing.
    update();
}

void NotchHalo::update()
{
    const bool first = std::exchange(m_first, false);
    NotchLight& light = m_s.light;

    // This local hides the now() imported above for the rest of the function: here it is a layout,
    // not a time.
    const NotchLayout now = layout();
    if (m_layout != now) {
        const bool offerMoved = !m_layout || m_layout->offering != now.offering;
        // Stored before the signals go out, so a slot that leads back into update() finds the
        // layout current and does not send it again.
        m_layout = now;
        light.show(now);
        emit layoutChanged();
        if (offerMoved)
            emit offerChanged();
    }
    if (const auto colours = palette(); m_palette != colours) {
        m_palette = colours;
        light.paint(colours[0], colours[1]);
        emit paletteChanged();
    }
    if (const QList<double> values = levels(); m_levels != values) {
        m_levels = values;
        light.hear(values);
    }
    const bool flag = listening();
    if (m_listening != flag) {
        m_listening = flag;
        light.listen(flag);
    }
    if (const QList<double> values = groups(); m_groups != values) {
        m_groups = values;
        light.ring(values, flag);
    }
    const std::pair cross { m_s.cancelling.hovered(), m_s.cancelling.pressed() };
    if (m_cross != cross) {
        // The last argument is false on the first run, when there is no earlier look to change
        // from.
        light.cross(cross.first, cross.second, !first && m_cross.has_value());
        m_cross = cross;
    }
    if (const Phase p = phase(); m_phase != p) {
        m_phase = p;
        // The active pose is set here and not in the script, because the script starts on a later
        // turn and the notch should expand at once.
        if (p == Phase::active)
            animate(NotchCurve::smooth(0.3), [](NotchPose& pose) {
                pose.expansion = 1;
                pose.completionProgress = 0;
                pose.borderOpacity = 1;
            });
        // By the time the script starts, the halo may be gone or another phase may have replaced
        // this one, hence both checks.
        m_script.run(QVariant::fromValue(int(p)), [self = QPointer(this), p](std::stop_token token) -> QCoro::Task<> {
            if (self && !token.stop_requested())
                co_await self->transition(p, token);
        });
    }
    if (const bool locked = m_s.dictation.isLocked(); m_locked != locked) {
        m_locked = locked;
        animate(NotchCurve::easeInOut(0.5), [locked](NotchPose& pose) { pose.lock = locked ? 1 : 0; });
    }
    if (const std::optional<double> began = m_s.offer.began(); m_began != began) {
        m_began = began;
        // Separate from the phase script so that the sweeps can run while that script opens the
        // chin and counts down. Closing the offer keeps its start time and so does not restart
        // them.
        m_shine.run(began ? QVariant(*began) : QVariant(),
            [self = QPointer(this), began](std::stop_token token) -> QCoro::Task<> {
                if (self && !token.stop_requested())
                    co_await self->shine(began, token);
            });
    }
}

QCoro::Task<> NotchHalo::wait(double s, std::stop_token token)
{
    co_await m_s.clock.sleep(span(s), token);
}

// Returns at once without a deadline or when it has passed. Waiting for a point in time lets a
// late start catch up: for an offer begun at 10.0 and a script starting at 10.3, the deadline
// 10.56 leaves 0.26 s.
QCoro::Task<> NotchHalo::waitUntil(std::optional<double> mediaTime, std::stop_token token)
{
    if (!mediaTime)
        co_return;
    const double left = *mediaTime - now();
    if (left > 0)
        co_await wait(left, token);
}

// Two sweeps, over after 0.61 + 0.8 = 1.41 s and a further 0.3 + 0.8 = 1.1 s. Each ends by putting
// glint back to 0 without a curve, so the next one has a distance to travel.
QCoro::Task<> NotchHalo::sweeps(std::stop_token token)
{
    for (const double gap : { 0.61, 0.3 }) {
        co_await wait(gap, token);
        animate(NotchCurve::easeInOut(0.8), [](NotchPose& p) { p.glint = 1; });
        co_await wait(0.8, token);
        animate(std::nullopt, [](NotchPose& p) { p.glint = 0; });
    }
}

QCoro::Task<> NotchHalo::transition(Phase phase, std::stop_token token)
{
    switch (phase) {
    case Phase::active:
        // As long as the expansion begun in update(). No model signal marks this moment, so
        // update() is called by hand to let the bars come alive.
        co_await wait(0.3, token);
        m_opened = true;
        update();
        break;
    case Phase::completed:
        animate(NotchCurve::easeInOut(0.5), [](NotchPose& p) {
            p.expansion = 1;
            p.completionProgress = 1;
            p.borderOpacity = 1;
        });
        // Counted from the start of the 0.5 s expansion, so the text rests fully open for 1.1 s.
        // completionProgress stays 1 during the collapse and returns to 0 with the next active
        // phase.
        co_await wait(1.6, token);
        animate(NotchCurve::easeInOut(0.5), [](NotchPose& p) {
            p.expansion = 0;
            p.borderOpacity = 0;
        });
        break;
    case Phase::unlocked: {
        animate(NotchCurve::easeInOut(0.5), [](NotchPose& p) {
            p.expansion = 0;
            p.borderOpacity = 1;
        });
        const auto& badge = m_s.dictation.celebration();
        co_await waitUntil(badge ? std::optional(badge->began + chinDelay) : std::nullopt, token);
        animate(NotchCurve::easeInOut(opening), [](NotchPose& p) { p.chin = 1; });
        double elapsed = 0;
        if (!m_s.reduceMotion()) {
            co_await sweeps(token);
            elapsed = (0.61 + 0.8) + (0.3 + 0.8);
        }
        // The sweeps use up part of the open time: 0.42 + 3.2 - 2.51 leaves 1.11 s. With reduced
        // motion nothing is subtracted, so the chin folds at the same moment either way.
        co_await wait(opening + offerTime - elapsed, token);
        foldChin();
        break;
    }
    case Phase::offered: {
        animate(NotchCurve::easeInOut(0.5), [](NotchPose& p) {
            p.expansion = 0;
            p.borderOpacity = 1;
        });
        const std::optional<double> began = m_s.offer.began();
        co_await waitUntil(began ? std::optional(*began + chinDelay) : std::nullopt, token);
        animate(NotchCurve::easeInOut(opening), [](NotchPose& p) { p.chin = 1; });
        co_await wait(opening, token);
        // Only once the chin has finished opening, so a press cannot land on a button still moving
        // into place.
        m_s.offer.setInteractive(true);
        // Starts from the present time, so the opening is not charged against the 3.2 s.
        NotchOfferCountdown countdown { offerTime, now() };
        while (countdown.remaining > 0) {
            co_await wait(tick, token);
            countdown.advance(now(), m_s.offer.isPaused());
        }
        // Folding is left to the closingOffer script: this call emits closingChanged, and update()
        // then sees the new phase.
        m_s.offer.beginDismissal();
        break;
    }
    case Phase::closingOffer:
        foldChin();
        co_await wait(opening, token);
        // Dismissing only after the fold keeps the offer's content available while the chin still
        // shows it.
        m_s.offer.dismiss();
        break;
    case Phase::idle: {
        // m_opened is never reset, so the slower curve applies to any idle phase after the first
        // take has opened.
        const NotchCurve curve = m_opened ? NotchCurve::easeInOut(0.5) : NotchCurve::smooth(0.3);
        animate(curve, [](NotchPose& p) {
            p.expansion = 0;
            p.borderOpacity = 0;
            p.chin = 0;
        });
        break;
    }
    }
}

QCoro::Task<> NotchHalo::shine(std::optional<double> began, std::stop_token token)
{
    if (!began)
        co_return;
    co_await waitUntil(*began + chinDelay, token);
    // Asked after the wait, so a setting changed in the meantime still counts.
    if (m_s.reduceMotion())
        co_return;
    co_await sweeps(token);
}

} // namespace veltrin
