#pragma once
// A field whose schema is a composition of exactly one other schema: a wrapper
// with the single member `value1`, written and read exactly as that schema,
// with no wrapping object.

#include "platform/json/Value.hpp"
#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

template <Schema Member> struct OneMemberComposition {
    Member value1;

    bool operator==(const OneMemberComposition&) const = default;

    [[nodiscard]] static OneMemberComposition decode(const platform::json::Value& value)
    {
        return { Member::decode(value) };
    }
    [[nodiscard]] platform::json::Value encode() const { return value1.encode(); }
};

} // namespace veltrin::Components::Schemas
