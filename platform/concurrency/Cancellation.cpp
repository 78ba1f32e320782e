/*
 * Turns a stop request into an exception; one arriving after the check goes unnoticed until the
 * next.
 */
#include "platform/concurrency/Cancellation.hpp"

namespace veltrin::platform {

const char* CancellationError::what() const noexcept
{
    return "cancelled";
}

void checkCancellation(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError {};
}

} // namespace veltrin::platform
