#include "core/Telemetry.hpp"

#include "core/TelemetryQueue.hpp"
#include "platform/core/WallClock.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace veltrin {

namespace {

using Work = std::function<void(Outbox&)>;

// Stored raw values, in case order; they are those of the ingest's log levels.
constexpr StoredRawValues<Telemetry::Level, 3> levels { { u"info", u"warning", u"error" } };

// What stands behind the entry points. Never destroyed, so late calls during
// exit stay safe.
struct Backing {
    // Changed under `mutex` only, after the held items went to the new queue;
    // read without it, so a call with a queue installed never waits for a lock.
    std::atomic<TelemetryQueue*> queue { nullptr };
    std::mutex mutex;
    std::vector<Work> held; // guarded by mutex; only while no queue is installed
    std::shared_ptr<TelemetrySender> sender; // guarded by mutex; a start() while no queue is installed
};

Backing& backing()
{
    static Backing* const shared = new Backing;
    return *shared;
}

void submit(Work work)
{
    Backing& state = backing();
    if (TelemetryQueue* queue = state.queue.load(std::memory_order_acquire)) {
        queue->async(std::move(work));
        return;
    }
    const std::lock_guard lock(state.mutex);
    if (TelemetryQueue* queue = state.queue.load(std::memory_order_acquire))
        queue->async(std::move(work));
    else
        state.held.push_back(std::move(work));
}

qint64 now()
{
    return platform::WallClock::shared().millisecondsSince1970();
}

class StandardSink final : public TelemetrySink {
public:
    void identify(const std::optional<QString>& userID) override { Telemetry::identify(userID); }
    void event(const QString& name, Properties properties) override { Telemetry::event(name, std::move(properties)); }
    void log(Level level, const QString& message, Properties properties) override
    {
        Telemetry::log(level, message, std::move(properties));
    }
    void set(Changes changes) override { Telemetry::set(std::move(changes)); }
};

} // namespace

QString Telemetry::rawValue(Level level)
{
    return levels.rawValue(level);
}

std::optional<Telemetry::Level> Telemetry::levelFrom(const QString& raw)
{
    return levels.from(raw);
}

TelemetrySink& Telemetry::standard()
{
    static StandardSink* const sink = new StandardSink;
    return *sink;
}

void Telemetry::identify(const std::optional<QString>& userID)
{
    submit([userID](Outbox& outbox) { outbox.identify(userID); });
}

void Telemetry::event(const QString& name, Properties properties)
{
    submit([name, properties = std::move(properties), time = now()](
               Outbox& outbox) { outbox.event(name, properties, time); });
}

void Telemetry::log(Level level, const QString& message, Properties properties)
{
    submit([level, message, properties = std::move(properties), time = now()](
               Outbox& outbox) { outbox.log(level, message, properties, time); });
}

void Telemetry::set(Changes changes)
{
    submit([changes = std::move(changes)](Outbox& outbox) { outbox.set(changes); });
}

void Telemetry::start(std::shared_ptr<TelemetrySender> sender)
{
    Backing& state = backing();
    const std::lock_guard lock(state.mutex);
    if (TelemetryQueue* queue = state.queue.load(std::memory_order_acquire))
        queue->start(std::move(sender));
    else if (!state.sender)
        state.sender = std::move(sender);
}

void Telemetry::setShared(TelemetryQueue* queue)
{
    Backing& state = backing();
    const std::lock_guard lock(state.mutex);
    if (queue) {
        for (Work& work : state.held)
            queue->async(std::move(work));
        state.held.clear();
        if (state.sender)
            queue->start(std::exchange(state.sender, {}));
    }
    state.queue.store(queue, std::memory_order_release);
}

} // namespace veltrin
