/*
 * Reduces key events to one fact, whether the shortcut is held, and drives the press machine with
 * its changes. handle() judges the event, hold() drops what changes nothing, and apply() brings
 * the lock notice, the deadline task and the Escape grab in line with the machine before it
 * reports the change. Event timestamps must be on the continuous clock's time base, since
 * deadlines are computed from them and slept for on that clock.
 */
#include "dictation/Hotkey.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Log.hpp"
#include "platform/input/KeyCodes.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace veltrin {

namespace {

const platform::Log log(QStringLiteral("dictation"));

using Type = platform::KeyEvent::Type;

double secondsNow()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

} // namespace

Hotkey::Hotkey(platform::KeySource& source, QObject* parent)
    : QObject(parent)
    , m_source(source)
{
    connect(&source, &platform::KeySource::received, this, &Hotkey::handle);
    source.watch({ m_shortcut.modifiers(), m_shortcut.keyCode(), m_shortcut.character() });
}

Hotkey::~Hotkey()
{
    m_waiting.cancel();
}

void Hotkey::setShortcut(const Shortcut& shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    m_source.watch({ m_shortcut.modifiers(), m_shortcut.keyCode(), m_shortcut.character() });
    emit shortcutChanged();
}

void Hotkey::handle(const platform::KeyEvent& event)
{
    const quint64 flags = event.modifierFlags & Shortcut::recordable;
    // Kept before m_last is overwritten, to tell a modifier that went down from one that was let
    // go. For a shortcut of modifiers A and B, going from A to A+B leaves B in `wanted &
    // ~previous`, a press; going from A+B+C to A+B leaves 0, no press.
    const quint64 previous = m_last;
    if (event.type == Type::flagsChanged)
        m_last = flags;

    const std::optional<quint16> key = m_shortcut.keyCode();
    if (!m_presses.isOn() && !isActive()) {
        const quint64 wanted = m_shortcut.modifiers();
        const bool pressed = key
            ? event.type == Type::keyDown && !event.isRepeat && event.keyCode == key && flags == wanted
            : event.type == Type::flagsChanged && flags == wanted && (wanted & ~previous) != 0;
        if (pressed)
            log.info(QStringLiteral("the shortcut went down while no take can start (the models are not ready, or "
                                    "the last take is still ending)"));
        // The press is forgotten, not saved up. If the shortcut is still down when a take becomes
        // possible, neither a key repeat nor an unchanged modifier starts one; it has to be
        // pressed again.
        hold(false, event.timestamp);
        return;
    }
    switch (event.type) {
    case Type::keyDown:
        // Repeats of the shortcut's key end in this branch too, otherwise holding it down would
        // count as another key and mark a chord.
        if (key && event.keyCode == key && flags == m_shortcut.modifiers()) {
            if (!event.isRepeat)
                hold(true, event.timestamp);
        } else if (event.keyCode == platform::KeyCodes::escape && flags == 0 && m_presses.isLocked()) {
            cancel();
        } else if (m_isHeld) {
            m_presses.chord();
        }
        break;
    case Type::keyUp:
        // The modifiers are not compared, as they may have been let go before the key.
        if (key && event.keyCode == key)
            hold(false, event.timestamp);
        break;
    case Type::flagsChanged: {
        const quint64 wanted = m_shortcut.modifiers();
        if ((flags & wanted) == wanted && flags != wanted) {
            // An extra modifier makes this a chord, which must be marked before the release: up()
            // then finishes the take even after 0.1 s, instead of taking it for a tap.
            if (m_isHeld)
                m_presses.chord();
            hold(false, event.timestamp);
        } else if (!key) {
            // Matching flags keep a hold going, but begin one only when a wanted modifier has just
            // gone down.
            hold(flags == wanted && (m_isHeld || (wanted & ~previous) != 0), event.timestamp);
        } else if (flags != wanted) {
            hold(false, event.timestamp);
        }
        break;
    }
    }
}

void Hotkey::cancel()
{
    apply(m_presses.cancel());
}

void Hotkey::hold(bool isPressed, double at)
{
    // Keeps the machine from seeing two presses without a release between them.
    if (isPressed == m_isHeld)
        return;
    m_isHeld = isPressed;
    apply(isPressed ? m_presses.down(at) : m_presses.up(at));
}

void Hotkey::apply(std::optional<Presses::Change> change)
{
    if (m_presses.isLocked() != m_wasLocked) {
        m_wasLocked = m_presses.isLocked();
        emit isLockedChanged();
    }
    m_waiting.cancel();
    m_waiting = {};
    if (const std::optional<double> deadline = m_presses.deadline()) {
        m_waiting = platform::spawn(
            platform::MainQueue::shared(), [hotkey = QPointer(this), at = *deadline](std::stop_token token) {
                return expireAt(hotkey, at, std::move(token));
            });
    }
    catchEscape(m_presses.isLocked());
    // Comes last, so the application's callback finds the lock state, the task and the grab
    // already up to date.
    if (change)
        changed(*change);
}

QCoro::Task<> Hotkey::expireAt(QPointer<Hotkey> hotkey, double deadline, std::stop_token token)
{
    // On the clock's own nanoseconds, so the sleep ends exactly at the
    // deadline; the seconds read back then may round a hair below it.
    platform::ContinuousClock& clock = platform::ContinuousClock::shared();
    const platform::ContinuousClock::Duration at(std::llround(deadline * 1e9));
    co_await clock.sleep(std::max(at - clock.now(), platform::ContinuousClock::Duration::zero()), token);
    // The object may have been destroyed during the sleep, so the pointer is checked before it is
    // used.
    if (token.stop_requested() || !hotkey)
        co_return;
    // expire() ignores a time before the deadline, and this task wakes only once. If the clock
    // reads back 12.3999999 for a deadline of 12.4, the larger value still ends the wait.
    hotkey->apply(hotkey->m_presses.expire(std::max(deadline, secondsNow())));
}

void Hotkey::catchEscape(bool isLocked)
{
    // Nothing happens while the grab already matches. A grab the source could not give is tried
    // again at the next change during the lock.
    if (isLocked && !m_escape)
        m_escape = m_source.grabEscape([this] { cancel(); });
    else if (!isLocked && m_escape)
        m_escape.reset();
}

} // namespace veltrin
