#pragma once
// Stored raw values: the one explicit mapping between an enumeration and the
// text it is kept as (in files, user defaults, telemetry, on the wire).
// Renaming a raw value breaks what was stored and the peer that reads it.
//
// StoredRawValues maps a plain enum class whose cases are 0, 1, … in order:
//
//     enum class Permission { camera, microphone, accessibility };
//     constexpr StoredRawValues<Permission, 3> rawValues { { u"camera", u"microphone", u"accessibility" } };
//
// StoredEnumeration gives the members every closed enumeration of a schema
// shares, worked out from the same table. A closed enumeration is a small
// struct over an enum class `Case` with `rawValues` in case order:
//
//     struct GrantTypePayload : StoredEnumeration<GrantTypePayload, 2> {
//         enum class Case { authorizationCode, refreshToken };
//         using enum Case;
//         static constexpr std::array<QStringView, 2> rawValues { u"authorization_code", u"refresh_token" };
//         constexpr GrantTypePayload(Case known) : value(known) { }
//         Case value;
//         bool operator==(const GrantTypePayload&) const = default;
//     };

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace veltrin {

template <typename Enum, std::size_t count> class StoredRawValues {
public:
    constexpr explicit StoredRawValues(std::array<QStringView, count> rawValues)
        : m_rawValues(rawValues)
    {
    }

    [[nodiscard]] QString rawValue(Enum value) const { return m_rawValues[std::size_t(value)].toString(); }

    // The case whose raw value is `rawValue`, compared letter for letter.
    [[nodiscard]] std::optional<Enum> from(QStringView rawValue) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (m_rawValues[i] == rawValue)
                return Enum(i);
        }
        return std::nullopt;
    }

    // Every case, in case order.
    [[nodiscard]] static constexpr std::array<Enum, count> allCases()
    {
        return []<std::size_t... i>(std::index_sequence<i...>)
        {
            return std::array<Enum, count> { Enum(i)... };
        }
        (std::make_index_sequence<count>());
    }

private:
    std::array<QStringView, count> m_rawValues;
};

namespace Components::Schemas {

template <typename Self, std::size_t count> struct StoredEnumeration {
    bool operator==(const StoredEnumeration&) const = default;

    [[nodiscard]] QString rawValue() const { return stored().rawValue(static_cast<const Self&>(*this).value); }

    // The case whose raw value is `rawValue`, compared letter for letter.
    [[nodiscard]] static std::optional<Self> from(const QString& rawValue)
    {
        if (const auto known = stored().from(rawValue))
            return Self(*known);
        return std::nullopt;
    }

    [[nodiscard]] static std::array<Self, count> allCases()
    {
        return [&]<std::size_t... i>(std::index_sequence<i...>)
        {
            return std::array<Self, count> { Self(typename Self::Case(i))... };
        }
        (std::make_index_sequence<count>());
    }

private:
    // Deduced, so that it is worked out only once Self is complete.
    [[nodiscard]] static constexpr auto stored()
    {
        return StoredRawValues<typename Self::Case, count>(Self::rawValues);
    }
};

} // namespace Components::Schemas
} // namespace veltrin
