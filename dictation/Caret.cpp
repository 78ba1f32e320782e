#include "dictation/Caret.hpp"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace veltrin {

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

std::optional<QString> read(platform::Accessibility& accessibility)
{
    const auto element = accessibility.focused();
    if (!element || accessibility.secure(*element) || !takesTyping(accessibility, *element))
        return std::nullopt;
    const auto location = accessibility.caret(*element);
    if (!location || *location < 0)
        return std::nullopt;
    if (*location == 0)
        return QString();
    return accessibility.text(*element, std::max(0, *location - Caret::length), *location);
}

} // namespace

Caret::Caret(platform::Accessibility& accessibility)
    : Caret(accessibility, [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); })
{
}

Caret::Caret(platform::Accessibility& accessibility, const Runner& run)
    : m_found(std::make_shared<Found>())
{
    m_found->due = std::chrono::steady_clock::now() + deadline;
    run([found = m_found, &accessibility] {
        std::optional<QString> text = read(accessibility);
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
    m_found->finished.wait_until(lock, m_found->due, [this] { return m_found->done; });
    return m_found->text;
}

} // namespace veltrin
