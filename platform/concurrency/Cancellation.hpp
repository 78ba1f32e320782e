#pragma once
// Cooperative cancellation: an operation that may be cancelled takes a
// std::stop_token as its last parameter and calls checkCancellation() at the
// points where it may stop. Stopping a token never interrupts anything by
// itself; sleeps and waits of this layer end early when their token stops.

#include <exception>
#include <stop_token>

namespace veltrin::platform {

// Thrown where a cancelled operation stops. Task roots (spawn, KeyedTask)
// drop it silently: being cancelled is not a failure.
struct CancellationError : std::exception {
    [[nodiscard]] const char* what() const noexcept override;
};

// Throws CancellationError when stop was requested on `token`.
void checkCancellation(const std::stop_token& token);

} // namespace veltrin::platform
