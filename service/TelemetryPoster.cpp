/*
 * Sends one telemetry batch through the client and reduces the result to delivered, later or
 * refused. post() catches whatever the call throws, converts it to an APIError and lets outcome()
 * decide whether the batch is worth another try.
 */
#include "service/TelemetryPoster.hpp"

namespace veltrin {

TelemetrySender::SendResult TelemetryPoster::outcome(const APIError& error)
{
    switch (error.kind()) {
    case APIError::Case::rejected:
        // These two rejections can pass with time: a 429 keeps the batch for later, while a 400
        // would meet the same refusal again.
        return error.status() == 408 || error.status() == 429 ? SendResult::later : SendResult::refused;
    case APIError::Case::server:
    case APIError::Case::unreachable:
    case APIError::Case::timedOut:
    case APIError::Case::cancelled:
        return SendResult::later;
    case APIError::Case::contract:
    case APIError::Case::unauthenticated:
        return SendResult::refused;
    }
    // Reached only by a value outside the listed cases; the batch is then kept.
    return SendResult::later;
}

QCoro::Task<TelemetrySender::SendResult> TelemetryPoster::post(
    QString batchID, Components::Schemas::TelemetryIngestRequest request, std::stop_token stop)
{
    Operations::TelemetryIngest::Input input { { std::move(batchID), QStringLiteral("macos") },
        { std::move(request) } };
    std::exception_ptr failure;
    try {
        auto call = m_client.telemetryIngest(std::move(input), std::move(stop));
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return outcome(APIError::from(failure));
    co_return SendResult::delivered;
}

} // namespace veltrin
