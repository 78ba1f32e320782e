/*
 * Keeps one take's timings as a record whose values sit in numbered fields. entity() describes the
 * columns, and the getters and setters reach a value through its Field number, converting between
 * the C++ type and the stored one. The two boot times are plain doubles that start at 0, while the
 * three latencies are optional, so an absent one stays distinct from 0 seconds.
 */
#include "store/Latency.hpp"

#include "platform/core/WallClock.hpp"

namespace veltrin {

using platform::AttributeType;

const platform::Entity& Latency::entity()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The rows must stand in the order of the enum Field, because values are read and
    // written by that number: micBootField is 1, the second row.
    static const platform::Entity entity {
        QStringLiteral("Latency"),
        {
            { QStringLiteral("recordedAt"), AttributeType::date, false, true, {} },
            { QStringLiteral("micBoot"), AttributeType::real, false, false, 0.0 },
            { QStringLiteral("cameraBoot"), AttributeType::real, false, false, 0.0 },
            { QStringLiteral("audioLatency"), AttributeType::real, true, false, {} },
            { QStringLiteral("videoLatency"), AttributeType::real, true, false, {} },
            { QStringLiteral("formatLatency"), AttributeType::real, true, false, {} },
        },
    };
    return entity;
}

Latency::Latency()
    : PersistentRecord(entity())
{
}

Latency::Latency(double micBoot, double cameraBoot, std::optional<double> audioLatency,
    std::optional<double> videoLatency, std::optional<double> formatLatency)
    : Latency()
{
    // Whole milliseconds, in UTC. A caller that needs another time sets it after construction.
    setRecordedAt(QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970(), Qt::UTC));
    setMicBoot(micBoot);
    setCameraBoot(cameraBoot);
    setAudioLatency(audioLatency);
    setVideoLatency(videoLatency);
    setFormatLatency(formatLatency);
}

QDateTime Latency::recordedAt() const
{
    return platform::storedDateValue(value(recordedAtField));
}
double Latency::micBoot() const
{
    return platform::storedReal(value(micBootField));
}
double Latency::cameraBoot() const
{
    return platform::storedReal(value(cameraBootField));
}
std::optional<double> Latency::audioLatency() const
{
    return platform::storedOptionalReal(value(audioLatencyField));
}
std::optional<double> Latency::videoLatency() const
{
    return platform::storedOptionalReal(value(videoLatencyField));
}
std::optional<double> Latency::formatLatency() const
{
    return platform::storedOptionalReal(value(formatLatencyField));
}

void Latency::setRecordedAt(const QDateTime& value)
{
    setValue(recordedAtField, platform::storedValue(value));
}
void Latency::setMicBoot(double value)
{
    setValue(micBootField, value);
}
void Latency::setCameraBoot(double value)
{
    setValue(cameraBootField, value);
}
void Latency::setAudioLatency(std::optional<double> value)
{
    setValue(audioLatencyField, platform::storedValue(value));
}
void Latency::setVideoLatency(std::optional<double> value)
{
    setValue(videoLatencyField, platform::storedValue(value));
}
void Latency::setFormatLatency(std::optional<double> value)
{
    setValue(formatLatencyField, platform::storedValue(value));
}

} // namespace veltrin
