#include "core/TelemetryQueue.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"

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
    platform::spawn(m_queue, [this](std::stop_token) { return outbox().flush(*m_sender, m_stop.get_token()); });
}

void TelemetryQueue::async(std::function<void(Outbox&)> work)
{
    m_queue.async([this, work = std::move(work)] { work(outbox()); });
}

void TelemetryQueue::sync(const std::function<void(Outbox&)>& work)
{
    m_queue.sync([this, &work] { work(outbox()); });
}

} // namespace veltrin
