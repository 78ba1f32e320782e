/*
 * Converts one personal model release to and from JSON; id, status and progress are required, and
 * the rest may be missing.
 */
#include "schemas/PersonalModel.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

PersonalModel PersonalModel::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // Status and engine accept strings outside their known lists. A missing languages key gives an
    // empty std::optional, which does not compare equal to a present but empty list.
    return {
        .id = object.required<QString>(QStringLiteral("id")),
        .status = object.required<StatusPayload>(QStringLiteral("status")),
        .progress = object.required<qint64>(QStringLiteral("progress")),
        .url = object.optional<QString>(QStringLiteral("url")),
        .report = object.optional<ModelReport>(QStringLiteral("report")),
        .base = object.optional<QString>(QStringLiteral("base")),
        .languages = object.optional<std::vector<QString>>(QStringLiteral("languages")),
        .engine = object.optional<EnginePayload>(QStringLiteral("engine")),
    };
}

platform::json::Value PersonalModel::encode() const
{
    // An open enumeration writes value1 first, so changing only value2 of a decoded known status
    // has no effect on the output.
    return ObjectWriter()
        .required(QStringLiteral("id"), id)
        .required(QStringLiteral("status"), status)
        .required(QStringLiteral("progress"), progress)
        .optional(QStringLiteral("url"), url)
        .optional(QStringLiteral("report"), report)
        .optional(QStringLiteral("base"), base)
        .optional(QStringLiteral("languages"), languages)
        .optional(QStringLiteral("engine"), engine)
        .take();
}

} // namespace veltrin::Components::Schemas
