#include "core/Telemetry.hpp"

#include "core/TelemetryQueue.hpp"
#include "platform/core/WallClock.hpp"

namespace veltrin {

namespace {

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
    switch (level) {
    case Level::info: return QStringLiteral("info");
    case Level::warning: return QStringLiteral("warning");
    case Level::error: return QStringLiteral("error");
    }
    return {};
}

std::optional<Telemetry::Level> Telemetry::levelFrom(const QString& raw)
{
    for (Level level : { Level::info, Level::warning, Level::error }) {
        if (rawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

TelemetrySink& Telemetry::standard()
{
    // Never destroyed, so late calls during exit stay safe.
    static StandardSink* const sink = new StandardSink;
    return *sink;
}

void Telemetry::identify(const std::optional<QString>& userID)
{
    TelemetryQueue::shared().identify(userID);
}

void Telemetry::event(const QString& name, Properties properties)
{
    TelemetryQueue::shared().event(name, std::move(properties), platform::WallClock::shared().millisecondsSince1970());
}

void Telemetry::log(Level level, const QString& message, Properties properties)
{
    TelemetryQueue::shared().log(level, message, std::move(properties), platform::WallClock::shared().millisecondsSince1970());
}

void Telemetry::start(std::shared_ptr<TelemetrySender> sender)
{
    TelemetryQueue::shared().start(std::move(sender));
}

void Telemetry::set(Changes changes)
{
    TelemetryQueue::shared().set(std::move(changes));
}

} // namespace veltrin
