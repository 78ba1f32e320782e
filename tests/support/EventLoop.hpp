#pragma once
// Waiting in tests: turn the main thread's event loop until something holds.

#include <QByteArray>

#include <chrono>
#include <functional>

namespace veltrin::testing {

// Processes events until `condition` holds or `timeout` passes; answers
// whether it held. The timeout only bounds a failing test.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads `read` until it gives `expected`, without turning the event loop
// (what is read is written by another process); answers false as soon as it
// is past what is expected or differs from it already, or at `limit`.
bool waitForBytes(const std::function<QByteArray()>& read, const QByteArray& expected, std::chrono::milliseconds limit);

// Processes the events that are due now, including those posted by them.
void drainEvents();

} // namespace veltrin::testing
