/*
 * Runs Clipboard::take() on a serial queue and passes its result to waiting threads through one
 * mutex and condition variable. Stopping is only a request: the read polls the flag, and
 * m_finished is set however it ends, which is what taken() relies on to return.
 */
#include "dictation/Copy.hpp"

namespace veltrin {

std::shared_ptr<Copy> Copy::start(platform::SystemClipboard& clipboard, platform::SerialQueue& copying)
{
    std::shared_ptr<Copy> copy(new Copy);
    copying.async([copy, &clipboard] {
        // Called during the read and locks the mutex itself, so take() must run without it held.
        auto snapshot = Clipboard::take(clipboard, [&copy] {
            std::lock_guard lock(copy->m_mutex);
            return copy->m_stopped;
        });
        {
            std::lock_guard lock(copy->m_mutex);
            // A stop that arrives after the last poll still discards the snapshot.
            copy->m_clipboard = copy->m_stopped ? std::nullopt : std::move(snapshot);
            copy->m_finished = true;
        }
        copy->m_done.notify_all();
    });
    return copy;
}

std::shared_ptr<Copy> Copy::ready(Clipboard clipboard)
{
    std::shared_ptr<Copy> copy(new Copy);
    copy->m_clipboard = std::move(clipboard);
    copy->m_finished = true;
    return copy;
}

std::optional<Clipboard> Copy::taken(Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    if (!m_done.wait_until(lock, deadline, [this] { return m_finished; })) {
        m_stopped = true;
        // Waiting releases the mutex, which lets the read see the flag and finish.
        m_done.wait(lock, [this] { return m_finished; });
    }
    return m_clipboard;
}

void Copy::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

std::optional<Clipboard> Copy::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished ? m_clipboard : std::nullopt;
}

} // namespace veltrin
