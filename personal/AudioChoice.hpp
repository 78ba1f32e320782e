#pragma once
// Which speech model dictation uses: the catalogue's model that routing
// chooses (`_public`, stored as "Default") or the user's personal release
// (`personal`, stored as "Personal"). The raw values are stored in the user
// defaults and sent in telemetry; any other text, "personal" included, is no
// choice. A plain value.

#include "schemas/StoredEnumeration.hpp"

#include <array>

namespace veltrin {

struct AudioChoice : Components::Schemas::StoredEnumeration<AudioChoice, 2> {
    enum class Case { _public, personal }; // `public` is a keyword
    using enum Case;
    // Stored raw values, in case order.
    static constexpr std::array<QStringView, 2> rawValues { u"Default", u"Personal" };

    constexpr AudioChoice(Case known)
        : value(known)
    {
    }

    Case value;

    bool operator==(const AudioChoice&) const = default;
};

} // namespace veltrin
