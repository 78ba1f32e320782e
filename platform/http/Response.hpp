#pragma once
// An HTTP response as the client's chain sees it: status and header fields;
// the body travels beside it (Body.hpp). A plain value type.

#include "platform/http/Fields.hpp"

namespace veltrin::platform::http {

struct Response {
    int status = 0;
    Fields fields;

    bool operator==(const Response&) const = default;
};

} // namespace veltrin::platform::http
