#pragma once
// One link of a client's chain: it receives the request, its body, the server
// URL, the operation id and `next` (the rest of the chain, ending in the
// transport), and answers a response with its body or throws.
//
// Contract
// - A middleware holds no state that a call changes: one instance serves any
//   number of calls at once.
// - `next` may be called any number of times (a retry calls it again); every
//   failure of `next` arrives wrapped in ClientError (ClientError.hpp).
// - `token` is the calling task's cancellation; a middleware that waits ends
//   its wait when it stops.
// - A middleware resumes on the executor it was called on: every await of
//   the chain comes back there.

#include "platform/http/Body.hpp"
#include "platform/http/Request.hpp"
#include "platform/http/Response.hpp"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

namespace veltrin::platform::http {

struct Exchange {
    Response response;
    BodyPtr body; // null: the response had no body
};

using Next = std::function<QCoro::Task<Exchange>(Request request, BodyPtr body, QUrl baseUrl)>;

class Middleware {
public:
    virtual ~Middleware();

    virtual QCoro::Task<Exchange> intercept(
        Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token token) const = 0;
};

} // namespace veltrin::platform::http
