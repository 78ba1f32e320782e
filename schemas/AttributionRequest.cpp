/*
 * Maps the attribution request and its nested campaign payload to and from JSON. The outer coder
 * handles the payload as a single field, which calls the payload's own decode() and encode(). Keys
 * are written out by hand in both directions, and the two lists must stay the same.
 */
#include "schemas/AttributionRequest.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

AttributionRequest::DataPayload AttributionRequest::DataPayload::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The keys mix two spellings: most use underscores, as in utm_source, while pageUrl keeps its
    // capital letter, so a key can't be worked out from the member name.
    return {
        .utmSource = object.optional<QString>(QStringLiteral("utm_source")),
        .utmMedium = object.optional<QString>(QStringLiteral("utm_medium")),
        .utmCampaign = object.optional<QString>(QStringLiteral("utm_campaign")),
        .utmContent = object.optional<QString>(QStringLiteral("utm_content")),
        .utmTerm = object.optional<QString>(QStringLiteral("utm_term")),
        .utmId = object.optional<QString>(QStringLiteral("utm_id")),
        .utmSourcePlatform = object.optional<QString>(QStringLiteral("utm_source_platform")),
        .campaignId = object.optional<QString>(QStringLiteral("campaign_id")),
        .adsetId = object.optional<QString>(QStringLiteral("adset_id")),
        .adId = object.optional<QString>(QStringLiteral("ad_id")),
        .fbclid = object.optional<QString>(QStringLiteral("fbclid")),
        .fbp = object.optional<QString>(QStringLiteral("fbp")),
        .fbc = object.optional<QString>(QStringLiteral("fbc")),
        .pageUrl = object.optional<QString>(QStringLiteral("pageUrl")),
        .referrer = object.optional<QString>(QStringLiteral("referrer")),
    };
}

platform::json::Value AttributionRequest::DataPayload::encode() const
{
    // Fields that are not set add nothing, so a payload without any values becomes an empty
    // object.
    return ObjectWriter()
        .optional(QStringLiteral("utm_source"), utmSource)
        .optional(QStringLiteral("utm_medium"), utmMedium)
        .optional(QStringLiteral("utm_campaign"), utmCampaign)
        .optional(QStringLiteral("utm_content"), utmContent)
        .optional(QStringLiteral("utm_term"), utmTerm)
        .optional(QStringLiteral("utm_id"), utmId)
        .optional(QStringLiteral("utm_source_platform"), utmSourcePlatform)
        .optional(QStringLiteral("campaign_id"), campaignId)
        .optional(QStringLiteral("adset_id"), adsetId)
        .optional(QStringLiteral("ad_id"), adId)
        .optional(QStringLiteral("fbclid"), fbclid)
        .optional(QStringLiteral("fbp"), fbp)
        .optional(QStringLiteral("fbc"), fbc)
        .optional(QStringLiteral("pageUrl"), pageUrl)
        .optional(QStringLiteral("referrer"), referrer)
        .take();
}

// A failure inside the payload gains the outer key on its way up: a number under utm_id is
// reported at the path data.utm_id.
AttributionRequest AttributionRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .token = object.optional<QString>(QStringLiteral("token")),
        .data = object.optional<DataPayload>(QStringLiteral("data")),
    };
}

platform::json::Value AttributionRequest::encode() const
{
    // A payload that is present but has no values is still written, as an empty object under data,
    // and reads back as present. Only nullopt leaves the key out.
    return ObjectWriter().optional(QStringLiteral("token"), token).optional(QStringLiteral("data"), data).take();
}

} // namespace veltrin::Components::Schemas
