/*
 * Spawns a task that sleeps for the converted delay and then calls the callback; the task's stop
 * token is left unnamed and unused, so a request to stop would not hold the callback back.
 */
#include "achievements/Later.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"

#include <chrono>
#include <exception>

namespace veltrin {

void later(double seconds, std::function<void()> callback)
{
    const auto delay
        = std::chrono::duration_cast<platform::ContinuousClock::Duration>(std::chrono::duration<double>(seconds));
    platform::spawn([delay, callback = std::move(callback)](std::stop_token) -> QCoro::Task<> {
        try {
            co_await platform::ContinuousClock::shared().sleep(delay, {});
        } catch (const std::exception&) {
            // The callback runs all the same.
        }
        callback();
    });
}

} // namespace veltrin
