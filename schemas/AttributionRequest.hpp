/*
 * Declares a two-level request in which every field may be absent, so a default-constructed value
 * is complete and can be encoded as it is.
 */
#pragma once
// Links an attribution token (and campaign data) to the signed-in person;
// coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct AttributionRequest {
    // Its decode() and encode() satisfy the Schema concept, so the generic Coding handles it as a
    // field without a specialization of its own.
    struct DataPayload {
        // A field added here must also be added to both decode() and encode(); comparison picks it
        // up by itself.
        std::optional<QString> utmSource {};
        std::optional<QString> utmMedium {};
        std::optional<QString> utmCampaign {};
        std::optional<QString> utmContent {};
        std::optional<QString> utmTerm {};
        std::optional<QString> utmId {};
        std::optional<QString> utmSourcePlatform {};
        std::optional<QString> campaignId {};
        std::optional<QString> adsetId {};
        std::optional<QString> adId {};
        std::optional<QString> fbclid {};
        std::optional<QString> fbp {};
        std::optional<QString> fbc {};
        std::optional<QString> pageUrl {};
        std::optional<QString> referrer {};

        bool operator==(const DataPayload&) const = default;

        [[nodiscard]] static DataPayload decode(const platform::json::Value& value);
        [[nodiscard]] platform::json::Value encode() const;
    };

    std::optional<QString> token {};
    // An absent payload and one with no values set compare as different.
    std::optional<DataPayload> data {};

    bool operator==(const AttributionRequest&) const = default;

    [[nodiscard]] static AttributionRequest decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
