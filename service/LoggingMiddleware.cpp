/*
 * Wraps the rest of the chain in a timer and a log line, so the time covers everything the inner
 * middlewares do, waits included.
 */
#include "service/LoggingMiddleware.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "service/APIError.hpp"

#include <QUuid>

#include <chrono>

namespace veltrin {

using namespace platform::http;

const QString& LoggingMiddleware::requestIdField()
{
    static const QString name = QStringLiteral("X-Request-Id");
    return name;
}

QCoro::Task<Exchange> LoggingMiddleware::intercept(
    Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token) const
{
    const QString requestId
        = request.fields.value(requestIdField()).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    // Set before the request goes down the chain, so the inner middlewares see the same identifier
    // that the log line ends with.
    request.fields.set(requestIdField(), requestId);
    platform::ContinuousClock& clock = platform::ContinuousClock::shared();
    const auto start = clock.now();
    // Reads the clock when called, not here: called 1234.9 ms after the start it gives "1234ms "
    // and the identifier.
    const auto elapsed = [&] {
        return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count())
            + QLatin1StringView("ms ") + requestId;
    };
    std::exception_ptr failure;
    try {
        Exchange exchange = co_await next(std::move(request), std::move(body), std::move(baseUrl));
        m_log.write(
            APILog::Level::info, operationId + u' ' + QString::number(exchange.response.status) + u' ' + elapsed());
        co_return exchange;
    } catch (...) {
        // Only kept here; it is logged and thrown again once the handler is left.
        failure = std::current_exception();
    }
    m_log.write(APILog::Level::error, operationId + u' ' + APIError::from(failure).description() + u' ' + elapsed());
    std::rethrow_exception(failure);
}

} // namespace veltrin
