#pragma once
// Installs a telemetry queue behind Telemetry for its lifetime and takes it
// away again, so a test's records reach that queue's outbox. Declare it after
// the queue, so the queue goes only once it is taken away.

#include "core/Telemetry.hpp"

namespace veltrin::testing {

class UseTelemetryQueue {
public:
    explicit UseTelemetryQueue(TelemetryQueue& queue) { Telemetry::setShared(&queue); }
    ~UseTelemetryQueue() { Telemetry::setShared(nullptr); }
    UseTelemetryQueue(const UseTelemetryQueue&) = delete;
    UseTelemetryQueue& operator=(const UseTelemetryQueue&) = delete;
};

} // namespace veltrin::testing
