/*
 * Funnels the use of one Outbox through a single queue. The calls wrap their arguments in a
 * closure, and the closure fetches the Outbox only when it runs there.
 */
#include "app/core/TelemetryQueue.hpp"

namespace veltrin {

TelemetryQueue::TelemetryQueue(std::function<Outbox::Environment()> environment)
    : m_environment(std::move(environment))
    , m_queue(QStringLiteral("telemetry.outbox"))
{
}

TelemetryQueue::~TelemetryQueue() = default;

TelemetryQueue& TelemetryQueue::shared()
{
    // Never deleted, so work still running at exit does not meet a destroyed object.
    static TelemetryQueue* const queue = new TelemetryQueue(&Outbox::Environment::standard);
    return *queue;
}

Outbox& TelemetryQueue::outbox()
{
    // No lock guards this check: it relies on being reached from work on m_queue, one item at a
    // time.
    if (!m_outbox)
        m_outbox = std::make_unique<Outbox>(m_environment());
    return *m_outbox;
}

void TelemetryQueue::async(std::function<void(Outbox&)> work)
{
    m_queue.async([this, work = std::move(work)] { work(outbox()); });
}

void TelemetryQueue::sync(const std::function<void(Outbox&)>& work)
{
    // Capturing `work` by reference needs sync() to return only after it ran.
    m_queue.sync([this, &work] { work(outbox()); });
}

void TelemetryQueue::identify(const std::optional<QString>& userID)
{
    m_queue.async([this, userID] { outbox().identify(userID); });
}

void TelemetryQueue::event(const QString& name, Telemetry::Properties properties, qint64 time)
{
    // The caller's time travels along, so a wait in the queue does not shift it.
    m_queue.async([this, name, properties = std::move(properties), time] { outbox().event(name, properties, time); });
}

void TelemetryQueue::log(Telemetry::Level level, const QString& message, Telemetry::Properties properties, qint64 time)
{
    m_queue.async([this, level, message, properties = std::move(properties), time] {
        outbox().log(level, message, properties, time);
    });
}

void TelemetryQueue::set(Telemetry::Changes changes)
{
    m_queue.async([this, changes = std::move(changes)] { outbox().set(changes); });
}

} // namespace veltrin
