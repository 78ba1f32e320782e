/*
 * Converts one model entry to and from a JSON object; id and url are both required, and both are
 * carried as plain strings with no URL parsing here.
 */
#include "schemas/Model.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Model Model::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .id = object.required<QString>(QStringLiteral("id")),
        .url = object.required<QString>(QStringLiteral("url")),
    };
}

platform::json::Value Model::encode() const
{
    return ObjectWriter().required(QStringLiteral("id"), id).required(QStringLiteral("url"), url).take();
}

} // namespace veltrin::Components::Schemas
