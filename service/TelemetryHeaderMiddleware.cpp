/*
 * Rewrites two telemetry header fields from percent-encoded to plain text before handing the
 * request on. The work happens on this call's own copy of the request, so nothing is shared
 * between calls.
 */
#include "service/TelemetryHeaderMiddleware.hpp"

#include "schemas/URIEscaping.hpp"

namespace veltrin {

using namespace platform::http;

namespace {

void unescape(Fields& fields, const QString& name)
{
    const std::optional<QString> value = fields.value(name);
    // An absent field is not added.
    if (!value)
        return;
    const std::optional<QString> plain = Components::Schemas::uriUnescaped(value->toUtf8());
    // A decoded line break or NUL would end the field early on the wire.
    if (!plain || plain->contains(u'\r') || plain->contains(u'\n') || plain->contains(QChar(0)))
        return;
    // A value such as "a%20b" goes out as "a b".
    fields.set(name, *plain);
}

} // namespace

QCoro::Task<Exchange> TelemetryHeaderMiddleware::intercept(
    Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token) const
{
    if (operationId == QLatin1StringView("telemetryIngest")) {
        unescape(request.fields, QStringLiteral("x-service"));
        unescape(request.fields, QStringLiteral("x-batch-id"));
    }
    co_return co_await next(std::move(request), std::move(body), std::move(baseUrl));
}

} // namespace veltrin
