/*
 * Gathers work items from callers in a lock-free list and runs them on one serial queue, against
 * an outbox built there on first use. Sending shares that queue: a loop flushes and naps, and a
 * full batch brings an extra flush. The sender must be set before anything flushes, and the outbox
 * is touched only from the queue.
 */
#include "core/TelemetryQueue.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Log.hpp"

namespace veltrin {

TelemetryQueue::TelemetryQueue(std::function<Outbox::Environment()> environment)
    : m_environment(std::move(environment))
    , m_queue(QStringLiteral("telemetry.outbox"))
{
}

TelemetryQueue::~TelemetryQueue()
{
    // Wakes the sleeping loop and ends the posts; the queue drains them next.
    m_stop.request_stop();
}

Outbox& TelemetryQueue::outbox()
{
    if (!m_outbox)
        m_outbox = std::make_unique<Outbox>(m_environment());
    return *m_outbox;
}

void TelemetryQueue::start(std::shared_ptr<TelemetrySender> sender)
{
    m_queue.async([this, sender = std::move(sender)] {
        if (m_sender || !sender)
            return;
        m_sender = sender;
        outbox().setOnFull([this] { flushSoon(); });
        platform::spawn(m_queue, [this](std::stop_token) -> QCoro::Task<> {
            // The loop takes the queue's own stop source, so the destructor's one request reaches
            // both the flush and the nap.
            const std::stop_token stop = m_stop.get_token();
            for (;;) {
                auto pass = outbox().flush(*m_sender, stop);
                co_await std::move(pass);
                auto nap = platform::ContinuousClock::shared().sleep(sendInterval, stop);
                co_await std::move(nap);
            }
        });
    });
}

void TelemetryQueue::flushSoon()
{
    // m_sender is set by now: start() stores it before it registers this call with the outbox.
    platform::spawn(m_queue, [this](std::stop_token) { return outbox().flush(*m_sender, m_stop.get_token()); });
}

void TelemetryQueue::async(std::function<void(Outbox&)> work)
{
    auto* item = new Item { std::move(work) };
    item->next = m_gathered.load(std::memory_order_relaxed);
    // A failed exchange writes the current head into item->next, so the retry needs no body; the
    // release order publishes the item's content to the acquire in runGathered().
    while (!m_gathered.compare_exchange_weak(item->next, item, std::memory_order_release, std::memory_order_relaxed)) {
    }
    // The first item of a batch brings the pass that runs it; a pass posted
    // earlier and not yet begun takes the later ones.
    if (!item->next)
        m_queue.async([this] { runGathered(); });
}

void TelemetryQueue::runGathered()
{
    // Takes the whole list in one step, then turns it round: items pushed as A, B, C are linked C,
    // B, A and must run as A, B, C.
    Item* newest = m_gathered.exchange(nullptr, std::memory_order_acquire);
    Item* oldest = nullptr;
    while (newest) {
        Item* before = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = before;
    }
    while (oldest) {
        const std::unique_ptr<Item> item(oldest);
        oldest = oldest->next;
        // One item's failure loses none of the others.
        try {
            item->work(outbox());
        } catch (const std::exception& error) {
            platform::Log(QStringLiteral("telemetry"))
                .error(QStringLiteral("an outbox item threw: ") + QString::fromUtf8(error.what()));
        }
    }
}

void TelemetryQueue::sync(const std::function<void(Outbox&)>& work)
{
    m_queue.sync([this, &work] {
        // Gathered items run before the caller's work; a pass still posted for them then finds an
        // empty list.
        runGathered();
        work(outbox());
    });
}

} // namespace veltrin
