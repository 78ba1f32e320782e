/*
 * Wraps the rest of the middleware chain in a loop that sends, judges the outcome and either
 * returns it or waits and sends again. An answer and a thrown failure follow separate tests but
 * meet in one decision about attempts, cancellation and budget. When that decision is no, the
 * caller gets the last answer or the original exception, not a substitute made here.
 */
#include "service/RetryMiddleware.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "service/APIError.hpp"
#include "service/LoggingMiddleware.hpp"
#include "service/Policy.hpp"

#include <chrono>
#include <optional>

namespace veltrin {

using namespace platform::http;

namespace {

// Whole seconds of a "Retry-After" that is a plain decimal integer; none for
// a date, a fraction or any other text.
std::optional<std::chrono::seconds> retryAfter(const Response& response)
{
    const std::optional<QString> value = response.fields.value(QStringLiteral("Retry-After"));
    if (!value || value->isEmpty())
        return std::nullopt;
    // toLongLong() would also accept a sign or surrounding spaces, so the digits are checked
    // first.
    for (const QChar c : *value) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong seconds = value->toLongLong(&ok);
    // Digits alone can still exceed 64 bits; such a value counts as no header, and the ordinary
    // backoff applies.
    if (!ok)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace

QCoro::Task<Exchange> RetryMiddleware::intercept(
    Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token token) const
{
    const Policy* policy = Policy::of(operationId);
    // A single-iteration body is used up by the first send. With no retry possible, the arguments
    // can be moved instead of copied.
    if (m_retry.attempts < 2 || !policy || !policy->idempotent || (body && body->iteration == Body::Iteration::single))
        co_return co_await next(std::move(request), std::move(body), std::move(baseUrl));

    platform::ContinuousClock& clock = platform::ContinuousClock::shared();
    const auto start = clock.now();
    for (int send = 1;; ++send) {
        std::optional<Exchange> answer;
        std::exception_ptr failure;
        try {
            // Passes copies, because a later round needs the request, body and address again.
            answer = co_await next(request, body, baseUrl);
        } catch (...) {
            // A handler cannot contain co_await, so the exception is kept and dealt with after the
            // block, where the loop can go on to sleep.
            failure = std::current_exception();
        }
        Retry::Duration wait = m_retry.backoff(send);
        QString reason;
        if (answer) {
            const int status = answer->response.status;
            // A documented status goes back at once even if it is transient, since the decoder has
            // a case for it.
            if (!APIError::transient().contains(status) || policy->statuses.contains(status))
                co_return *std::move(answer);
            if (const auto seconds = retryAfter(answer->response)) {
                // Any wait beyond the budget means no retry; capped there, a
                // huge value cannot overflow into a short wait in nanoseconds.
                const auto beyondBudget
                    = std::chrono::duration_cast<std::chrono::seconds>(m_retry.budget) + std::chrono::seconds(1);
                // The header can only lengthen the backoff. With a 30 s budget, "5" waits at least
                // 5 s, while "100" is cut to 31 s and so fails the budget test below.
                wait = std::max<Retry::Duration>(wait, std::min(*seconds, beyondBudget));
            }
            reason = QString::number(status);
        } else {
            const APIError mapped = APIError::from(failure);
            if (!mapped.isRetryable())
                std::rethrow_exception(failure);
            reason = mapped.description();
        }
        // The wait is counted in: 28 s after the first send, a 3 s wait exceeds a 30 s budget.
        const bool again
            = send != m_retry.attempts && !token.stop_requested() && (clock.now() - start) + wait <= m_retry.budget;
        if (!again) {
            if (answer)
                co_return *std::move(answer);
            std::rethrow_exception(failure);
        }
        m_log.write(APILog::Level::notice,
            operationId + u' ' + reason + QLatin1StringView(", again in ")
                + QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())
                + QLatin1StringView("ms ")
                + request.fields.value(LoggingMiddleware::requestIdField()).value_or(QStringLiteral("-")));
        // Lets go of the rejected answer and its body before the wait instead of holding them
        // through it.
        answer.reset();
        co_await m_retry.sleep(wait, token);
    }
}

} // namespace veltrin
