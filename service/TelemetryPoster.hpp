#pragma once
// Posts the telemetry outbox's batches to the service's telemetry ingest
// through a client (the application's, Service::client()), with the HTTP fields
// "x-batch-id" (the batch identifier) and "x-service" ("macos", the value the
// ingest expects of this application). The answer's body is not examined.
//
// What becomes of a batch when the call fails (outcome()): `later` for a
// passing failure - rejected 408 or 429, any server error, unreachable, timed
// out, cancelled - and `refused` for good for every other rejection, a broken
// contract and unauthenticated. Never throws; any thread with an executor.

#include "core/TelemetrySender.hpp"
#include "service/APIError.hpp"
#include "service/Client.hpp"

namespace veltrin {

class TelemetryPoster final : public TelemetrySender {
public:
    explicit TelemetryPoster(Client client)
        : m_client(std::move(client))
    {
    }

    QCoro::Task<SendResult> post(
        QString batchID, Components::Schemas::TelemetryIngestRequest request, std::stop_token stop) override;

    [[nodiscard]] static SendResult outcome(const APIError& error);

private:
    Client m_client;
};

} // namespace veltrin
