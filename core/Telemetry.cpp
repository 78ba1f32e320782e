#include "core/Telemetry.hpp"

#include "core/TelemetryQueue.hpp"
#include "platform/core/WallClock.hpp"

#include <cmath>

namespace veltrin {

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

Telemetry::Value::Value(const char* text)
    : m_value(QString::fromUtf8(text))
{
}

Telemetry::Value::Value(QString text)
    : m_value(std::move(text))
{
}

Telemetry::Value::Value(bool flag)
    : m_value(flag)
{
}

Telemetry::Value::Value(std::variant<QString, Integer, Real, bool, QList<Value>> value)
    : m_value(std::move(value))
{
}

Telemetry::Value Telemetry::Value::integer(qint64 number)
{
    return Value(Integer { number });
}

Telemetry::Value Telemetry::Value::real(double number)
{
    return Value(Real { number });
}

Telemetry::Value Telemetry::Value::array(QList<Value> elements)
{
    return Value(std::move(elements));
}

platform::json::Value Telemetry::Value::json() const
{
    using platform::json::Value;
    struct Visitor {
        Value operator()(const QString& text) const { return Value(text); }
        Value operator()(Integer number) const { return Value(number.value); }
        Value operator()(Real number) const
        {
            return std::isfinite(number.value) ? Value(number.value) : Value(platform::json::Null {});
        }
        Value operator()(bool flag) const { return Value(flag); }
        Value operator()(const QList<Telemetry::Value>& elements) const
        {
            platform::json::Array array;
            array.reserve(size_t(elements.size()));
            for (const auto& element : elements)
                array.push_back(element.json());
            return Value(std::move(array));
        }
    };
    return std::visit(Visitor {}, m_value);
}

platform::json::Object Telemetry::json(const Properties& properties)
{
    platform::json::Object object;
    for (const auto& [key, value] : properties)
        object.emplace(key, value.json());
    return object;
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
