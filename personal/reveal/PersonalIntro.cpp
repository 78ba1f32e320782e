/*
 * Runs a short sequence of timed screens that ends on the number screen, where the main button
 * accepts instead of moving on. The constructor plans the takes and words screens and leaves out
 * those with nothing to show. Each tick() turns the clock into seconds since the current screen
 * was shown, and hand() passes that time to the screen and refreshes the progress bars. Appearing
 * or moving restarts both the time and the dwell, which later marks the screen as resting. A new
 * accent or appearance goes through recolour() to every screen.
 */
#include "personal/reveal/PersonalIntro.hpp"

#include "onboarding/controls/Feedback.hpp"
#include "personal/reveal/NumberScreen.hpp"
#include "personal/reveal/Takes.hpp"
#include "personal/reveal/TakesScreen.hpp"
#include "personal/reveal/Words.hpp"
#include "personal/reveal/WordsScreen.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/Accent.hpp"
#include "ui/Ease.hpp"

namespace veltrin {

namespace {

Ink inkOf(const platform::Defaults& defaults, bool dark)
{
    const Accent chosen = accent::stored(defaults);
    return Ink::make(accent::color(chosen, dark), chosen == Accent::pink, dark);
}

} // namespace

// m_ink is computed from m_services and m_dark, so both must be declared before it: members are
// initialised in declaration order.
PersonalIntro::PersonalIntro(ModelReport report, Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_report(std::move(report))
    , m_ink(inkOf(m_services.defaults, m_dark))
    , m_shown(m_services.clock.now())
{
    Takes::Plan takes = Takes::plan(m_report.examples, Takes::measure());
    std::optional<Words::Plan> words = Words::plan(m_report.vocabulary, Words::measure());
    // Decided before the plans are moved from below. The list and the pointers must agree: a
    // screen is listed exactly when its model is made.
    m_screens = screens(!takes.takes.empty(), words.has_value());
    if (!takes.takes.empty())
        m_takes = new TakesScreen(std::move(takes), m_ink, this);
    if (words)
        m_words = new WordsScreen(std::move(*words), m_ink, this);
    m_number = new NumberScreen(m_report, m_ink, this);
    // Set before hand(), which then finds the bars unchanged and emits nothing for them.
    m_fills = fills();
    hand();
    connect(&m_services.defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == accent::key)
            recolour();
    });
}

PersonalIntro::~PersonalIntro() = default;

std::vector<PersonalIntro::Screen> PersonalIntro::screens(bool hasTakes, bool hasWords)
{
    std::vector<Screen> list;
    if (hasTakes)
        list.push_back(Screen::takes);
    if (hasWords)
        list.push_back(Screen::words);
    // Always present, so the list is never empty and m_number needs no null check.
    list.push_back(Screen::number);
    return list;
}

double PersonalIntro::duration(Screen screen)
{
    switch (screen) {
    case Screen::takes:
        return 9;
    case Screen::words:
        return 6;
    case Screen::number:
        return 5;
    }
    return 5;
}

std::chrono::milliseconds PersonalIntro::dwell(Screen screen)
{
    // The extra 100 ms lets the screen's own duration run out first: 6 s gives 6100 ms.
    return std::chrono::milliseconds(qint64(duration(screen) * 1000) + 100);
}

QString PersonalIntro::buttonLabel() const
{
    return last() ? QStringLiteral("Upgrade") : QStringLiteral("Continue");
}

QList<double> PersonalIntro::barWidths() const
{
    QList<double> widths;
    for (int i = 0; i < count(); ++i)
        widths.append(i == m_at ? currentBar : otherBar);
    return widths;
}

QList<bool> PersonalIntro::selected() const
{
    QList<bool> list;
    for (int i = 0; i < count(); ++i)
        list.append(i == m_at);
    return list;
}

QStringList PersonalIntro::barNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names.append(QStringLiteral("Screen %1 of %2").arg(i + 1).arg(count()));
    return names;
}

QString PersonalIntro::progressValue() const
{
    return QStringLiteral("Screen %1 of %2").arg(m_at + 1).arg(count());
}

QList<double> PersonalIntro::fills() const
{
    QList<double> list;
    for (int i = 0; i < count(); ++i) {
        // Screens passed are full and those to come empty. On the second of three, 3 s into its 6
        // s, the bars are 1, 0.5 and 0; with reduce motion the current one is full at once.
        if (i < m_at)
            list.append(1);
        else if (i > m_at)
            list.append(0);
        else
            list.append(m_reduceMotion ? 1 : ease::clamp(m_t / duration(current())));
    }
    return list;
}

QColor PersonalIntro::track() const
{
    QColor colour = platform::namedColor(platform::NamedColor::label, m_dark);
    // Scales the label colour's own alpha rather than replacing it.
    colour.setAlphaF(colour.alphaF() * 0.16f);
    return colour;
}

QColor PersonalIntro::secondary() const
{
    return platform::namedColor(platform::NamedColor::secondaryLabel, m_dark);
}

void PersonalIntro::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    recolour();
}

void PersonalIntro::recolour()
{
    const Ink ink = inkOf(m_services.defaults, m_dark);
    // `wrong` is compared because it tells a change to or from pink, and `dark` so that setDark()
    // always gets through. Other preference writes that leave the ink as it was stop here.
    if (ink.scene.accent == m_ink.scene.accent && ink.text == m_ink.text && ink.dark == m_ink.dark
        && ink.wrong == m_ink.wrong)
        return;
    m_ink = ink;
    if (m_takes)
        m_takes->setInk(m_ink);
    if (m_words)
        m_words->setInk(m_ink);
    m_number->setInk(m_ink);
    Q_EMIT inkChanged();
}

void PersonalIntro::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    // Taken before the flag changes, so clockMaybeChanged() can tell whether the change made a
    // difference; the setters below follow the same order.
    const Clock before = clockState();
    m_reduceMotion = on;
    Q_EMIT reduceMotionChanged();
    clockMaybeChanged(before);
    // Passes on the new time at once, without waiting for the next tick.
    hand();
}

void PersonalIntro::clockMaybeChanged(const Clock& before)
{
    if (clockState() != before)
        Q_EMIT clockChanged();
}

void PersonalIntro::setResting(bool resting)
{
    if (m_resting == resting)
        return;
    const Clock before = clockState();
    m_resting = resting;
    Q_EMIT restingChanged();
    clockMaybeChanged(before);
}

void PersonalIntro::hand()
{
    // Reduce motion gives the words and number screens a settled time, which shows them finished.
    // The takes screen gets the real time and a still flag instead.
    const double t = m_reduceMotion ? settled : m_t;
    // Only the current screen moves on; the one fading out keeps its time.
    if (m_takes && current() == Screen::takes) {
        m_takes->setStill(m_reduceMotion);
        m_takes->setT(m_t);
    }
    if (m_words && current() == Screen::words)
        m_words->setT(t);
    if (current() == Screen::number)
        m_number->setT(t);
    QList<double> now = fills();
    // Compared with the last list, so a frame that moves no bar sends no signal.
    if (now != m_fills) {
        m_fills = std::move(now);
        Q_EMIT fillsChanged();
    }
}

void PersonalIntro::tick()
{
    const double t = std::chrono::duration<double>(m_services.clock.now() - m_shown).count();
    if (t != m_t) {
        m_t = t;
        Q_EMIT tChanged();
    }
    // Called even when the time is unchanged: after a move the new screen may start at the same
    // time and still has to receive it.
    hand();
}

void PersonalIntro::appeared()
{
    // A repeated call must not restart the time or report a second view.
    if (m_onScreen)
        return;
    const Clock before = clockState();
    // Must be set before startDwell(), which starts nothing while the page is off screen.
    m_onScreen = true;
    m_shown = m_services.clock.now();
    clockMaybeChanged(before);
    tick();
    startDwell();
    if (m_services.viewed)
        m_services.viewed();
}

void PersonalIntro::disappeared()
{
    if (!m_onScreen)
        return;
    const Clock before = clockState();
    m_onScreen = false;
    // Otherwise the wait would go on and mark a hidden page as resting.
    m_dwell.cancel();
    clockMaybeChanged(before);
}

void PersonalIntro::startDwell()
{
    setResting(false);
    if (!m_onScreen)
        return;
    // Kept by value, since the current screen may change while the dwell sleeps.
    const Screen screen = current();
    m_dwell.run(
        m_at, [self = QPointer(this), clock = &m_services.clock, screen](std::stop_token token) -> QCoro::Task<> {
            // A dwell replaced or cancelled before it began may outlive the page.
            if (!self || token.stop_requested())
                co_return;
            try {
                co_await clock->sleep(dwell(screen), token);
            } catch (const platform::CancellationError&) {
                co_return;
            }
            // Checked again because the page may have gone or moved on during the sleep. The takes
            // screen does not come to rest when its dwell ends.
            if (self && !token.stop_requested() && screen != Screen::takes)
                self->setResting(true);
        });
}

void PersonalIntro::move(int index)
{
    const bool changed = index != m_at;
    m_at = index;
    // Reset before tick(), so the new screen starts near 0 and not at the old screen's time.
    m_shown = m_services.clock.now();
    if (changed)
        Q_EMIT atChanged();
    tick();
    startDwell();
}

void PersonalIntro::press(int index)
{
    // A press on the current bar or outside the list does nothing, not even the tap feedback.
    if (index < 0 || index >= count() || index == m_at)
        return;
    m_services.feedback.tap();
    move(index);
}

void PersonalIntro::primary()
{
    m_services.feedback.tap();
    // Accepting leaves the page where it is. Below, the next index is in range because this is not
    // the last screen.
    if (last()) {
        if (m_services.accept)
            m_services.accept();
        return;
    }
    move(m_at + 1);
}

void PersonalIntro::notNow()
{
    // The callback is optional; the page's own state stays as it is.
    if (m_services.decline)
        m_services.decline();
}

} // namespace veltrin
