/*
 * Holds the process-wide clock pointer, never null because setShared() swaps null for the system
 * clock.
 */
#include "platform/concurrency/ContinuousClock.hpp"

#include "platform/concurrency/BootTimeClock.hpp"

#include <atomic>

namespace veltrin::platform {
namespace {
BootTimeClock systemClock;
std::atomic<ContinuousClock*> sharedClock { &systemClock };
} // namespace

ContinuousClock::~ContinuousClock() = default;

ContinuousClock& ContinuousClock::shared()
{
    return *sharedClock.load(std::memory_order_acquire);
}

void ContinuousClock::setShared(ContinuousClock* clock)
{
    // Pairs with the acquire load in shared(): a thread that sees the new pointer also sees the
    // clock's construction.
    sharedClock.store(clock ? clock : &systemClock, std::memory_order_release);
}

} // namespace veltrin::platform
