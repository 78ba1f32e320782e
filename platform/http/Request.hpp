#pragma once
// An HTTP request as the client's chain sees it: method, path relative to the
// server URL (already percent-encoded, starting with "/") and header fields.
// The body travels beside it (Body.hpp). A plain value type.

#include "platform/http/Fields.hpp"

#include <QString>

namespace veltrin::platform::http {

struct Request {
    QString method; // "GET", "POST"
    QString path; // percent-encoded, e.g. "/invites/a%20b"
    Fields fields;

    bool operator==(const Request&) const = default;
};

} // namespace veltrin::platform::http
