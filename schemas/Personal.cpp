/*
 * Converts the personal training state to and from a JSON object with three required keys.
 */
#include "schemas/Personal.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Personal Personal::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The status is an open enumeration: "training" sets value1 and value2, while an unlisted
    // "paused" sets value2 alone and is written back unchanged.
    return {
        .status = object.required<StatusPayload>(QStringLiteral("status")),
        .progress = object.required<qint64>(QStringLiteral("progress")),
        .dataset = object.required<Dataset>(QStringLiteral("dataset")),
    };
}

platform::json::Value Personal::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("status"), status)
        .required(QStringLiteral("progress"), progress)
        .required(QStringLiteral("dataset"), dataset)
        .take();
}

} // namespace veltrin::Components::Schemas
