/*
 * Codes the ingest body as arrays of records; one bad record fails the whole decode, with an error
 * path such as events[3].time.
 */
#include "schemas/TelemetryIngestRequest.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TelemetryIngestRequest TelemetryIngestRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .events = object.required<std::vector<TelemetryEvent>>(QStringLiteral("events")),
        .logs = object.required<std::vector<TelemetryLog>>(QStringLiteral("logs")),
        .persons = object.optional<std::vector<TelemetryPerson>>(QStringLiteral("persons")),
    };
}

platform::json::Value TelemetryIngestRequest::encode() const
{
    // "events" and "logs" go through required(), since decode fails without these keys; "persons"
    // is left out when unset.
    return ObjectWriter()
        .required(QStringLiteral("events"), events)
        .required(QStringLiteral("logs"), logs)
        .optional(QStringLiteral("persons"), persons)
        .take();
}

} // namespace veltrin::Components::Schemas
