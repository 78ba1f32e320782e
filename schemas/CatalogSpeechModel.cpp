/*
 * Maps one speech model to and from JSON, passing the engine through its own coding.
 */
#include "schemas/CatalogSpeechModel.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

CatalogSpeechModel CatalogSpeechModel::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // Every field is required, so a model lacking any of them is rejected. The languages list may
    // be empty, but a non-string at index 1 fails as languages[1].
    return {
        .id = object.required<QString>(QStringLiteral("id")),
        .url = object.required<QString>(QStringLiteral("url")),
        .languages = object.required<std::vector<QString>>(QStringLiteral("languages")),
        .engine = object.required<EnginePayload>(QStringLiteral("engine")),
    };
}

platform::json::Value CatalogSpeechModel::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("id"), id)
        .required(QStringLiteral("url"), url)
        .required(QStringLiteral("languages"), languages)
        .required(QStringLiteral("engine"), engine)
        .take();
}

} // namespace veltrin::Components::Schemas
