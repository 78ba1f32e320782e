/*
 * Codes the properties of one user as an object in which every key is required, unlike an event,
 * where "userProperties" may be missing.
 */
#include "schemas/TelemetryPerson.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TelemetryPerson TelemetryPerson::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .userId = object.required<QString>(QStringLiteral("userId")),
        .firstSeen = object.required<qint64>(QStringLiteral("firstSeen")),
        .version = object.required<qint64>(QStringLiteral("version")),
        .userProperties = object.required<UserPropertiesPayload>(QStringLiteral("userProperties")),
    };
}

platform::json::Value TelemetryPerson::encode() const
{
    // No member is optional here, so a person without properties still goes through required() for
    // "userProperties", the key decode insists on.
    return ObjectWriter()
        .required(QStringLiteral("userId"), userId)
        .required(QStringLiteral("firstSeen"), firstSeen)
        .required(QStringLiteral("version"), version)
        .required(QStringLiteral("userProperties"), userProperties)
        .take();
}

} // namespace veltrin::Components::Schemas
