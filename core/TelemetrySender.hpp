#pragma once
// Where the outbox posts its sealed batches: the service's telemetry ingest
// through the application's client, or a test's stand-in. The outbox knows
// nothing of the service client; the service side implements this.
//
// Contract
// - post() sends one batch under its identifier (the same each time that
//   batch is posted again) and answers what became of it: `delivered` or
//   `refused` (for good) - the batch file goes and the flush goes on - or
//   `later` (a passing failure) - the batch stays and the flush stops, so
//   batches reach the service in sealing order.
// - It never throws; it resumes on the executor it was awaited on (the
//   telemetry queue) and answers `later` soon after `stop` is requested.

#include "schemas/TelemetryIngestRequest.hpp"

#include <QCoro/QCoroTask>
#include <QString>

#include <stop_token>

namespace veltrin {

class TelemetrySender {
public:
    enum class SendResult { delivered, refused, later };

    virtual ~TelemetrySender();

    virtual QCoro::Task<SendResult> post(
        QString batchID, Components::Schemas::TelemetryIngestRequest request, std::stop_token stop)
        = 0;
};

} // namespace veltrin
