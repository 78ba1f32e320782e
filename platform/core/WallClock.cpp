/*
 * Holds the process-wide clock pointer, which starts at the system clock. The release store pairs
 * with the acquire load, so a thread that picks up a replacement also sees it fully constructed.
 */
#include "platform/core/WallClock.hpp"

#include <QDateTime>

#include <atomic>

namespace veltrin::platform {
namespace {

class SystemWallClock final : public WallClock {
public:
    qint64 millisecondsSince1970() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

const SystemWallClock systemClock;
std::atomic<const WallClock*> sharedClock { &systemClock };

} // namespace

const WallClock& WallClock::shared()
{
    return *sharedClock.load(std::memory_order_acquire);
}

void WallClock::setShared(const WallClock* clock)
{
    sharedClock.store(clock ? clock : &systemClock, std::memory_order_release);
}

} // namespace veltrin::platform
