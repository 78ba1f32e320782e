#pragma once
// Waiting in tests: turn the main thread's event loop until something holds.

#include <chrono>
#include <functional>

namespace veltrin::testing {

// Processes events until `condition` holds or `timeout` passes; answers
// whether it held. The timeout only bounds a failing test.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processes the events that are due now, including those posted by them.
void drainEvents();

} // namespace veltrin::testing
