/*
 * Reads the text just before the caret as a piece of background work and keeps the answer for
 * later questions. The constructors all end in the last one, which sets the time limit and hands
 * read() to the runner. The work and the Caret share one Found, so the Caret may go away while the
 * read is still running, but the accessibility object is held by reference and must outlive the
 * work.
 */
#include "dictation/Caret.hpp"

#include "platform/accessibility/FocusedApplication.hpp"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace veltrin {

// due is set before the work is handed over and never changes afterwards, so it needs no guard.
struct Caret::Found {
    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    std::chrono::steady_clock::time_point due;
    std::optional<QString> text; // guarded by mutex
    bool done = false; // guarded by mutex
};

namespace {

// Where text is typed: a field whose text can be set, or a terminal, whose
// screen takes what is typed although the terminal offers no way to set it.
bool takesTyping(platform::Accessibility& accessibility, const platform::AccessibleElement& element)
{
    return accessibility.settable(element) || accessibility.role(element) == QLatin1String("terminal");
}

// The focused element, when it belongs to the application in front.
std::optional<platform::AccessibleElement> focusedInFront(
    platform::Accessibility& accessibility, const std::optional<platform::FrontApplication>& front)
{
    if (!front)
        return accessibility.focused();
    if (front->pid)
        return accessibility.focused(*front->pid);
    const auto element = accessibility.focused();
    const auto pid = element ? accessibility.pid(*element) : std::nullopt;
    if (!pid || !platform::hasActiveWindow(accessibility, *pid))
        return std::nullopt;
    return element;
}

std::optional<QString> read(
    platform::Accessibility& accessibility, const std::optional<platform::FrontApplication>& front)
{
    const auto element = focusedInFront(accessibility, front);
    // The secure check comes before any text is asked for, so a password field's characters are
    // never fetched.
    if (!element || accessibility.secure(*element) || !takesTyping(accessibility, *element))
        return std::nullopt;
    const auto location = accessibility.caret(*element);
    if (!location || *location < 0)
        return std::nullopt;
    // Empty text rather than none: the caret is known to have nothing before it, which differs
    // from a failed read.
    if (*location == 0)
        return QString();
    // A caret at 20 reads the range 12 to 20; one at 3 is clamped and reads 0 to 3.
    return accessibility.text(*element, std::max(0, *location - Caret::length), *location);
}

} // namespace

Caret::Caret(platform::Accessibility& accessibility, std::optional<platform::FrontApplication> front)
    : Caret(accessibility, std::move(front),
        [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); })
{
}

Caret::Caret(platform::Accessibility& accessibility, const Runner& run)
    : Caret(accessibility, std::nullopt, run)
{
}

Caret::Caret(platform::Accessibility& accessibility, std::optional<platform::FrontApplication> front, const Runner& run)
    : m_found(std::make_shared<Found>())
{
    // Counted from here, so time the work spends queued in the pool uses up the same limit.
    m_found->due = std::chrono::steady_clock::now() + deadline;
    run([found = m_found, &accessibility, front = std::move(front)] {
        std::optional<QString> text = read(accessibility, front);
        {
            std::lock_guard lock(found->mutex);
            found->text = std::move(text);
            found->done = true;
        }
        found->finished.notify_all();
    });
}

std::optional<QString> Caret::before() const
{
    std::lock_guard lock(m_found->mutex);
    return m_found->text;
}

std::optional<QString> Caret::settled() const
{
    std::unique_lock lock(m_found->mutex);
    // The outcome of the wait is not needed: text stays none until the work stores it, so a
    // timeout returns none by itself.
    m_found->finished.wait_until(lock, m_found->due, [this] { return m_found->done; });
    return m_found->text;
}

} // namespace veltrin
