/*
 * Maps the two model lists to and from JSON, leaving each element to its own schema.
 */
#include "schemas/Catalog.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

// Both lists must be present, though either may be empty. One bad model fails the whole catalog,
// with a path such as speech[2].url.
Catalog Catalog::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .speech = object.required<std::vector<CatalogSpeechModel>>(QStringLiteral("speech")),
        .video = object.required<std::vector<CatalogVideoModel>>(QStringLiteral("video")),
    };
}

platform::json::Value Catalog::encode() const
{
    return ObjectWriter().required(QStringLiteral("speech"), speech).required(QStringLiteral("video"), video).take();
}

} // namespace veltrin::Components::Schemas
