/*
 * Reads and writes one requested track with its address; both keys are required, and the address
 * stays plain text that is not parsed as a URL here.
 */
#include "schemas/SampleUpload.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

SampleUpload SampleUpload::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .track = object.required<TrackPayload>(QStringLiteral("track")),
        .url = object.required<QString>(QStringLiteral("url")),
    };
}

platform::json::Value SampleUpload::encode() const
{
    return ObjectWriter().required(QStringLiteral("track"), track).required(QStringLiteral("url"), url).take();
}

} // namespace veltrin::Components::Schemas
