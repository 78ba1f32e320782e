#pragma once
// An open enumeration of a schema: one of a list of known strings, or else any
// other string. `value1` is the known case, `value2` the raw string.
//
// Reading tries both on the same JSON value: a known string sets both members,
// any other string sets `value2` alone, and anything that is not a string
// fails as a value-not-found ("The anyOf structure did not decode into any
// child schema."). Writing writes `value1` when present, else `value2`; a value
// with neither (only a program can build one) is written as null.

#include "platform/json/Value.hpp"
#include "schemas/Coding.hpp"

#include <optional>

namespace veltrin::Components::Schemas {

template <ClosedEnumeration Known> struct OpenEnumeration {
    using Value1Payload = Known;

    std::optional<Known> value1 {};
    std::optional<QString> value2 {};

    bool operator==(const OpenEnumeration&) const = default;

    [[nodiscard]] static OpenEnumeration decode(const platform::json::Value& value)
    {
        const std::optional<QString> text = value.toString();
        if (!text)
            throw DecodingError(QStringLiteral("The anyOf structure did not decode into any child schema."),
                DecodingError::Kind::valueNotFound, QStringLiteral("Dictionary"));
        return { Known::from(*text), *text };
    }

    [[nodiscard]] platform::json::Value encode() const
    {
        if (value1)
            return value1->rawValue();
        if (value2)
            return *value2;
        return platform::json::Null {};
    }
};

} // namespace veltrin::Components::Schemas
