#pragma once
// A media clock the test moves by hand, installed as the shared one for the
// life of the object.

#include "platform/layers/MediaClock.hpp"

namespace veltrin::testing {

class ManualMediaClock final : public platform::MediaClock {
public:
    explicit ManualMediaClock(double start = 100.0)
        : m_now(start)
    {
        platform::MediaClock::setShared(this);
    }
    ~ManualMediaClock() override { platform::MediaClock::setShared(nullptr); }

    [[nodiscard]] double now() const override { return m_now; }
    void set(double now) { m_now = now; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};

} // namespace veltrin::testing
