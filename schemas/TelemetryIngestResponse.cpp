/*
 * Reads and writes the ingest answer, one required 64-bit integer; text or a fraction such as 3.5
 * fails the decode, while 3.0 reads as 3.
 */
#include "schemas/TelemetryIngestResponse.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TelemetryIngestResponse TelemetryIngestResponse::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return { .accepted = object.required<qint64>(QStringLiteral("accepted")) };
}

platform::json::Value TelemetryIngestResponse::encode() const
{
    return ObjectWriter().required(QStringLiteral("accepted"), accepted).take();
}

} // namespace veltrin::Components::Schemas
