#pragma once
// One clipboard snapshot being taken in the background, on the queue
// "cursor.copy", so that a paste can wait for it with a deadline and ask a
// slow one to stop.

#include "dictation/Clipboard.hpp"

#include "platform/concurrency/SerialQueue.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace veltrin {

class Copy final : public std::enable_shared_from_this<Copy> {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Starts a snapshot of `clipboard` on `copying`.
    [[nodiscard]] static std::shared_ptr<Copy> start(
        platform::SystemClipboard& clipboard, platform::SerialQueue& copying);
    // A copy that is already done and holds `clipboard`.
    [[nodiscard]] static std::shared_ptr<Copy> ready(Clipboard clipboard);

    // Waits until the snapshot is done or `deadline` passes; past it, asks
    // the snapshot to stop and waits for it to end, which the clipboard
    // layer bounds (a conversion without progress is given up, and a stop is
    // honoured between chunks). Returns the snapshot, none when stopped.
    [[nodiscard]] std::optional<Clipboard> taken(Deadline deadline);
    void stop();
    // The snapshot when it is done, without waiting.
    [[nodiscard]] std::optional<Clipboard> finished() const;

private:
    Copy() = default;

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false; // guarded by m_mutex
    bool m_stopped = false; // guarded by m_mutex
    std::optional<Clipboard> m_clipboard; // guarded by m_mutex
};

} // namespace veltrin
