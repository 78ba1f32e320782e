/*
 * Reads and writes a track's size and digest as one JSON object; the digest is carried as the text
 * received and is not turned into bytes here.
 */
#include "schemas/SampleTrack.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

SampleTrack SampleTrack::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .bytes = object.required<qint64>(QStringLiteral("bytes")),
        .sha256 = object.required<QString>(QStringLiteral("sha256")),
    };
}

platform::json::Value SampleTrack::encode() const
{
    return ObjectWriter().required(QStringLiteral("bytes"), bytes).required(QStringLiteral("sha256"), sha256).take();
}

} // namespace veltrin::Components::Schemas
