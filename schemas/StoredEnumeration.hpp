#pragma once
// The members every closed enumeration of a schema shares, worked out from its
// stored raw values. A closed enumeration is a small struct over an enum class
// `Case` with `rawValues` in case order:
//
//     struct GrantTypePayload : StoredEnumeration<GrantTypePayload, 2> {
//         enum class Case { authorizationCode, refreshToken };
//         using enum Case;
//         static constexpr std::array<QStringView, 2> rawValues { u"authorization_code", u"refresh_token" };
//         constexpr GrantTypePayload(Case known) : value(known) { }
//         Case value;
//         bool operator==(const GrantTypePayload&) const = default;
//     };
//
// The raw values are stored text (they travel on the wire): renaming one breaks
// the peer.

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace veltrin::Components::Schemas {

template <typename Self, std::size_t count>
struct StoredEnumeration {
    bool operator==(const StoredEnumeration&) const = default;

    [[nodiscard]] QString rawValue() const
    {
        return Self::rawValues[std::size_t(static_cast<const Self&>(*this).value)].toString();
    }

    // The case whose raw value is `rawValue`, compared letter for letter.
    [[nodiscard]] static std::optional<Self> from(const QString& rawValue)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (Self::rawValues[i] == rawValue)
                return Self(typename Self::Case(i));
        }
        return std::nullopt;
    }

    [[nodiscard]] static std::array<Self, count> allCases()
    {
        return [&]<std::size_t... i>(std::index_sequence<i...>) {
            return std::array<Self, count> { Self(typename Self::Case(i))... };
        }(std::make_index_sequence<count>());
    }
};

} // namespace veltrin::Components::Schemas
