#pragma once
// The speech engine of a recognition model, as the service and the stored
// catalogue name it; a closed enumeration of schemas/StoredEnumeration.hpp.

#include "schemas/StoredEnumeration.hpp"

#include <QStringView>

#include <array>

namespace veltrin::Components::Schemas {

// Stored raw values, in case order: "parakeet", "nemotron".
struct Engine : StoredEnumeration<Engine, 2> {
    enum class Case { parakeet, nemotron };
    using enum Case;
    static constexpr std::array<QStringView, 2> rawValues { u"parakeet", u"nemotron" };

    // Implicit, so that `Engine::parakeet` stands wherever one is expected.
    constexpr Engine(Case known)
        : value(known)
    {
    }

    Case value;

    bool operator==(const Engine&) const = default;
};

} // namespace veltrin::Components::Schemas
