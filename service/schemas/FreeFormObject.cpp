/*
 * Takes the members of a JSON object over into a FreeFormObject and throws a typed error for other
 * values.
 */
#include "service/schemas/FreeFormObject.hpp"

#include "service/schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

FreeFormObject FreeFormObject::decode(const platform::json::Value& value)
{
    if (const platform::json::Object* members = value.object())
        return { *members };
    throw expected("an object", value);
}

} // namespace veltrin::Components::Schemas
