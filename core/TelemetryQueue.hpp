#pragma once
// The queue between Telemetry's entry points and the one outbox: an unbounded
// first-in first-out serial queue that owns the outbox. Putting an item on it
// never waits and never drops anything; items run one at a time in queue
// order, so one thread's calls take effect in call order.
//
// async() takes no lock: an item goes onto a lock-free list, and only the
// call that finds the list empty posts one pass to the serial queue, which
// runs every item gathered by then in the order they came. The callers
// behind it touch neither the event loop's post lock nor its wake-up.
//
// The composition root makes the program's one queue with the outbox's
// environment and installs it behind Telemetry (Telemetry::setShared). The
// outbox is made on the queue when the first item runs, so reading the
// keychain, the defaults and the disk never happens on a caller's thread.
//
// Sending: start() (once; later calls are ignored) runs a loop on the queue
// that flushes the outbox through the sender, then sleeps 30 s on the shared
// continuous clock, for ever; its first pass runs at once. A seal at the 64th
// row is followed by a flush of its own, after the append has returned. The
// destructor stops the loop and every flush (the sender sees its stop token).

#include "core/Outbox.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace veltrin {

class TelemetryQueue {
public:
    explicit TelemetryQueue(std::function<Outbox::Environment()> environment);
    ~TelemetryQueue();

    // Starts sending through `sender`; any thread.
    void start(std::shared_ptr<TelemetrySender> sender);
    static constexpr std::chrono::seconds sendInterval { 30 };

    // Runs `work` with the outbox on the queue, after everything queued before.
    void async(std::function<void(Outbox&)> work);
    // The same, waiting until it has run (not from the queue itself).
    void sync(const std::function<void(Outbox&)>& work);

private:
    struct Item {
        std::function<void(Outbox&)> work;
        Item* next = nullptr; // the item that came before
    };

    Outbox& outbox(); // on the queue only
    void flushSoon(); // on the queue only
    void runGathered(); // on the queue only

    std::function<Outbox::Environment()> m_environment;
    std::unique_ptr<Outbox> m_outbox; // made and used on m_queue only
    std::shared_ptr<TelemetrySender> m_sender; // set and used on m_queue only
    std::stop_source m_stop; // stops the loop and the flushes
    std::atomic<Item*> m_gathered { nullptr }; // newest first; taken whole by runGathered()
    platform::SerialQueue m_queue; // last: its thread stops before the outbox goes
};

} // namespace veltrin
