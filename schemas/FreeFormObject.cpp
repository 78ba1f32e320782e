#include "schemas/FreeFormObject.hpp"

#include "schemas/Coding.hpp"

#include <cmath>

namespace veltrin::Components::Schemas {

namespace json = platform::json;

namespace {

// A free-form value is read trying an integer before a double, so a whole
// number that fits in 64 bits (2.0, 1e3) is an integer, at every depth.
json::Value integral(const json::Value& value)
{
    if (const std::optional<double> real = value.isReal() ? value.toDouble() : std::nullopt) {
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (std::trunc(*real) == *real && *real >= -limit && *real < limit)
            return qint64(*real);
        return value;
    }
    if (const json::Array* elements = value.array()) {
        json::Array converted;
        converted.reserve(elements->size());
        for (const json::Value& element : *elements)
            converted.push_back(integral(element));
        return converted;
    }
    if (const json::Object* members = value.object()) {
        json::Object converted;
        for (const auto& [key, member] : *members)
            converted.emplace(key, integral(member));
        return converted;
    }
    return value;
}

} // namespace

FreeFormObject FreeFormObject::decode(const json::Value& value)
{
    if (!value.isObject())
        throw expected("an object", "Dictionary", value);
    return { *integral(value).object() };
}

} // namespace veltrin::Components::Schemas
