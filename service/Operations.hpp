/*
 * Describes the service's calls as types, so that a request is built and an answer read without
 * handling raw HTTP. A caller fills in an operation's Input and reads its Output through accessors
 * named after the cases. The status beside a case is only a comment, so nothing here ties the two
 * together. A newly documented status needs a case struct, a place in the OutputOf list and, where
 * ErrorMiddleware is in the chain, an entry in the operation's policy, or the answer is thrown as
 * an APIError before it can become an Output.
 */
#pragma once
// The nine operations of the service, each a namespace-like struct with its
// operation id `id`, its `Input` (where an answer has a body, with "Accept"
// entries of AcceptableContentType) and its `Output` (one case per documented
// status, then Undocumented). Plain values; any thread.

#include "schemas/Account.hpp"
#include "schemas/AttributionRequest.hpp"
#include "schemas/AttributionResponse.hpp"
#include "schemas/InviteAcceptRequest.hpp"
#include "schemas/Inviter.hpp"
#include "schemas/Models.hpp"
#include "schemas/RevokeRequest.hpp"
#include "schemas/Sample.hpp"
#include "schemas/SampleStatus.hpp"
#include "schemas/TelemetryIngestRequest.hpp"
#include "schemas/TelemetryIngestResponse.hpp"
#include "schemas/TokenError.hpp"
#include "schemas/TokenRequest.hpp"
#include "schemas/Tokens.hpp"
#include "service/AcceptableContentType.hpp"
#include "service/Output.hpp"

#include <QLatin1StringView>

namespace veltrin::Operations {

// GET "/auth/me"
struct AccountMe {
    // Middlewares find the policy by operation id and begin the log line with it. For an id that
    // no policy knows, ErrorMiddleware accepts only 200 to 299 and FixedTokenMiddleware signs the
    // request.
    static constexpr QLatin1StringView id { "accountMe" };

    struct Input {
        struct Headers {
            // Evaluated anew for each Headers that leaves it out; a caller's own list replaces the
            // default and is not added to it. Equality compares entries in order, so the same
            // entries in another order make unequal inputs.
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };

        // With this default an empty Input {} is already a complete request, as the operation
        // takes nothing else from its caller.
        Headers headers {};

        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        // Static, so it takes no part in the defaulted equality: two Ok values are equal exactly
        // when their bodies are.
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::Account> body;
        bool operator==(const Ok&) const = default;
    };
    // A struct of its own rather than an alias, which leaves room for named accessors;
    // constructors are not inherited by themselves, hence the using line.
    struct Output : OutputOf<Ok> {
        using OutputOf::OutputOf;
        // Returns a reference, not a copy, so keep the Output alive while the result is in use.
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
    };
};

// POST "/identity/oauth2/token"
struct IdentityToken {
    static constexpr QLatin1StringView id { "identityToken" };

    struct Input {
        struct Headers {
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };
        struct Body {
            // OAuth token requests travel as a URL-encoded form, unlike the bodies below that are
            // named json.
            Components::Schemas::TokenRequest urlEncodedForm;
            bool operator==(const Body&) const = default;
        };

        Headers headers {};
        // Has no default initializer, unlike the headers: a request left at its defaults carries
        // an empty-initialized TokenRequest.
        Body body;

        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::Tokens> body;
        bool operator==(const Ok&) const = default;
    };
    struct BadRequest { // 400
        static constexpr const char* name = "badRequest";
        JsonBody<Components::Schemas::TokenError> body;
        bool operator==(const BadRequest&) const = default;
    };
    // Carries the same body type as BadRequest but stays a separate type, so that a 400 and a 401
    // remain distinct cases of the output.
    struct Unauthorized { // 401
        static constexpr const char* name = "unauthorized";
        JsonBody<Components::Schemas::TokenError> body;
        bool operator==(const Unauthorized&) const = default;
    };
    struct Output : OutputOf<Ok, BadRequest, Unauthorized> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
        [[nodiscard]] const BadRequest& badRequest() const { return as<BadRequest>(); }
    };
};

// POST "/identity/oauth2/revoke"
struct IdentityRevoke {
    static constexpr QLatin1StringView id { "identityRevoke" };

    struct Input {
        struct Headers {
            // Still needed although success has no body, because a 400 answers with a JSON
            // TokenError.
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };
        struct Body {
            Components::Schemas::RevokeRequest urlEncodedForm;
            bool operator==(const Body&) const = default;
        };

        Headers headers {};
        Body body;

        bool operator==(const Input&) const = default;
    };

    // Without data members, any two values are equal; the case itself is the whole answer.
    struct Ok { // 200
        static constexpr const char* name = "ok";
        bool operator==(const Ok&) const = default;
    };
    struct BadRequest { // 400
        static constexpr const char* name = "badRequest";
        JsonBody<Components::Schemas::TokenError> body;
        bool operator==(const BadRequest&) const = default;
    };
    struct Output : OutputOf<Ok, BadRequest> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
    };
};

// POST "/attribution"
struct AttributionUpsert {
    static constexpr QLatin1StringView id { "attributionUpsert" };

    struct Input {
        struct Headers {
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };
        struct Body {
            // What is sent and what comes back are different schemas: AttributionRequest here,
            // AttributionResponse in Ok.
            Components::Schemas::AttributionRequest json;
            bool operator==(const Body&) const = default;
        };

        Headers headers {};
        Body body;

        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::AttributionResponse> body;
        bool operator==(const Ok&) const = default;
    };
    struct Output : OutputOf<Ok> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
    };
};

// GET "/invites/{}", the invitation code in place of "{}"
struct InvitesInviter {
    static constexpr QLatin1StringView id { "invitesInviter" };

    struct Input {
        // The only input here with a path part. The code starts out as an empty string, so the
        // caller has to set it for the path to name an invitation.
        struct Path {
            QString code;
            bool operator==(const Path&) const = default;
        };
        struct Headers {
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };

        // Comes before the headers, so in aggregate initialization the first value is the path and
        // the headers may be left out.
        Path path;
        Headers headers {};

        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::Inviter> body;
        bool operator==(const Ok&) const = default;
    };
    // An expected answer rather than a failure: it reaches the caller as a case while the policy
    // lists 404, and it has no body to explain itself.
    struct NotFound { // 404
        static constexpr const char* name = "notFound";
        bool operator==(const NotFound&) const = default;
    };
    struct Output : OutputOf<Ok, NotFound> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
        [[nodiscard]] const NotFound& notFound() const { return as<NotFound>(); }
    };
};

// POST "/invites/accept"
struct InvitesAccept {
    static constexpr QLatin1StringView id { "invitesAccept" };

    // Has no Headers, since the one documented answer, 204, carries no body for an "Accept" entry
    // to choose.
    struct Input {
        struct Body {
            Components::Schemas::InviteAcceptRequest json;
            bool operator==(const Body&) const = default;
        };

        Body body;

        bool operator==(const Input&) const = default;
    };

    // The only success case here that is not called Ok, so callers ask for noContent().
    struct NoContent { // 204
        static constexpr const char* name = "noContent";
        bool operator==(const NoContent&) const = default;
    };
    struct Output : OutputOf<NoContent> {
        using OutputOf::OutputOf;
        [[nodiscard]] const NoContent& noContent() const { return as<NoContent>(); }
    };
};

// GET "/models"
struct ModelsCurrent {
    static constexpr QLatin1StringView id { "modelsCurrent" };

    struct Input {
        struct Headers {
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };

        // As in AccountMe, the defaults make a complete request, and two default inputs compare
        // equal if defaultAccept() gives equal lists.
        Headers headers {};

        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::Models> body;
        bool operator==(const Ok&) const = default;
    };
    struct Output : OutputOf<Ok> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
    };
};

// POST "/samples"
struct SamplesAccept {
    static constexpr QLatin1StringView id { "samplesAccept" };

    struct Input {
        struct Headers {
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };
        struct Body {
            // One Sample for each request; a batch would need another schema.
            Components::Schemas::Sample json;
            bool operator==(const Body&) const = default;
        };

        Headers headers {};
        Body body;

        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::SampleStatus> body;
        bool operator==(const Ok&) const = default;
    };
    // Brings only the fact of the 409, no details; the caller can tell it from Ok by the case
    // alone.
    struct Conflict { // 409
        static constexpr const char* name = "conflict";
        bool operator==(const Conflict&) const = default;
    };
    // The list fixes which cases the output can hold: a case struct declared above but left out of
    // it could not be returned as documented.
    struct Output : OutputOf<Ok, Conflict> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
        [[nodiscard]] const Conflict& conflict() const { return as<Conflict>(); }
    };
};

// POST "/telemetry/ingest"
struct TelemetryIngest {
    static constexpr QLatin1StringView id { "telemetryIngest" };

    struct Input {
        // Besides "Accept", this operation takes two values of its own in the headers; both start
        // out as empty strings, so the defaults alone do not identify a batch or a service.
        struct Headers {
            QString xBatchId;
            QString xService;
            QList<AcceptEntry> accept = defaultAccept();
            bool operator==(const Headers&) const = default;
        };
        struct Body {
            Components::Schemas::TelemetryIngestRequest json;
            bool operator==(const Body&) const = default;
        };

        // No braces here, unlike the other inputs: these headers are meant to be filled in. They
        // come before the body in aggregate initialization.
        Headers headers;
        Body body;

        // Covers the headers too, so the same telemetry under another xBatchId is an unequal
        // input.
        bool operator==(const Input&) const = default;
    };

    struct Ok { // 200
        static constexpr const char* name = "ok";
        JsonBody<Components::Schemas::TelemetryIngestResponse> body;
        bool operator==(const Ok&) const = default;
    };
    struct Output : OutputOf<Ok> {
        using OutputOf::OutputOf;
        [[nodiscard]] const Ok& ok() const { return as<Ok>(); }
    };
};

} // namespace veltrin::Operations
