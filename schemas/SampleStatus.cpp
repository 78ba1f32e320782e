/*
 * Maps the service's state of a take to and from a JSON object; both keys are required, so a
 * missing or null one fails the whole decode.
 */
#include "schemas/SampleStatus.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

SampleStatus SampleStatus::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .status = object.required<StatusPayload>(QStringLiteral("status")),
        .uploads = object.required<std::vector<SampleUpload>>(QStringLiteral("uploads")),
    };
}

platform::json::Value SampleStatus::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("status"), status)
        .required(QStringLiteral("uploads"), uploads)
        .take();
}

} // namespace veltrin::Components::Schemas
