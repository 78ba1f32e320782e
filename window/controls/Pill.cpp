/*
 * Turns a press into either a direct call or a timed run of labels, depending on which constructor
 * set the callback. One string, m_saying, is both the busy flag and the text shown over the title,
 * so say() changes both at once. press() starts report() as a separate task, which waits for the
 * work and writes back through say().
 */
#include "window/controls/Pill.hpp"

#include "platform/concurrency/TaskHandle.hpp"

#include <chrono>

namespace veltrin {
namespace {

using namespace std::chrono_literals;

constexpr platform::ContinuousClock::Duration doingAtLeast = 250ms;
constexpr platform::ContinuousClock::Duration doneFor = 500ms;

} // namespace

Pill::Pill(QString title, Act act, platform::ContinuousClock& clock, QObject* parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_now(std::move(act))
    , m_clock(clock)
{
}

Pill::Pill(QString title, QString doing, QString done, Report act, platform::ContinuousClock& clock, QObject* parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_doing(std::move(doing))
    , m_done(std::move(done))
    , m_report(std::move(act))
    , m_clock(clock)
{
}

void Pill::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
    // A title set mid-report stays hidden under the shown text; the last say(), with an empty
    // string, announces the label then.
    if (!saying())
        emit labelChanged();
}

void Pill::say(const QString& text)
{
    if (text == m_saying)
        return;
    m_saying = text;
    emit labelChanged();
}

void Pill::press()
{
    if (m_now) {
        m_now();
        return;
    }
    if (saying())
        return;
    // Shown before the task's first turn, so a second press in the same turn
    // finds the pill busy.
    say(m_doing);
    // The report may outlive the pill, so it gets its own copies of the text and the act; the
    // clock goes by reference and must outlast the report.
    platform::spawn([pill = QPointer<Pill>(this), done = m_done, act = m_report, &clock = m_clock](
                        std::stop_token) { return report(pill, done, act, clock); });
}

QCoro::Task<> Pill::report(QPointer<Pill> pill, QString done, Report act, platform::ContinuousClock& clock)
{
    const auto pressed = clock.now();
    co_await act();
    const auto shown = clock.now() - pressed;
    // Work that took 100 ms waits 150 ms more; work of 250 ms or longer goes on at once.
    if (shown < doingAtLeast)
        co_await clock.sleep(doingAtLeast - shown, {});
    if (pill)
        pill->say(done);
    co_await clock.sleep(doneFor, {});
    if (pill)
        pill->say(QString());
}

} // namespace veltrin
