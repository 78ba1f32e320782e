#pragma once
// A wall clock that tests move by hand, forwards or back. With a step it also
// moves on by that many milliseconds at every read, so consecutive readings
// differ (batch names made from the time then keep their order).

#include "platform/core/WallClock.hpp"

#include <atomic>

namespace veltrin::testing {

class FakeWallClock final : public platform::WallClock {
public:
    explicit FakeWallClock(qint64 start = 1'765'000'000'000, qint64 step = 0)
        : m_now(start)
        , m_step(step)
    {
    }

    qint64 millisecondsSince1970() const override { return m_now.fetch_add(m_step); }
    void advance(qint64 milliseconds) { m_now += milliseconds; }

private:
    mutable std::atomic<qint64> m_now;
    const qint64 m_step;
};

} // namespace veltrin::testing
