/*
 * Maps one video model to and from JSON, with every field required.
 */
#include "schemas/CatalogVideoModel.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

// Only these three keys are looked up, so anything else in the input, such as an engine, is
// dropped and will not come back from encode().
CatalogVideoModel CatalogVideoModel::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .id = object.required<QString>(QStringLiteral("id")),
        .url = object.required<QString>(QStringLiteral("url")),
        .languages = object.required<std::vector<QString>>(QStringLiteral("languages")),
    };
}

platform::json::Value CatalogVideoModel::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("id"), id)
        .required(QStringLiteral("url"), url)
        .required(QStringLiteral("languages"), languages)
        .take();
}

} // namespace veltrin::Components::Schemas
