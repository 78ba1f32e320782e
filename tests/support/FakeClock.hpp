#pragma once
// A continuous clock on virtual time, for tests that wait: time moves only
// when the test calls advance(), so no test depends on real timing.
//
// - now() starts at FakeClock::start and only moves by advance().
// - sleep() registers a sleeper with the deadline now() + duration;
//   advance() moves the time and wakes every sleeper whose deadline has come,
//   in deadline order (ties in the order they went to sleep), each resuming
//   on the executor it slept on. Sleepers that become due while earlier ones
//   resume wait for the next advance().
// - A stopped token wakes its sleeper at once with CancellationError and takes
//   it off the list; zero and negative durations resume on a later turn
//   without becoming sleepers. Thread-safe.
//
// UseFakeClock installs a FakeClock as the shared continuous clock for its
// lifetime and puts the previous one back.

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/Wakeup.hpp"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

namespace veltrin::testing {

class FakeClock final : public platform::ContinuousClock {
public:
    static constexpr Duration start = std::chrono::hours(100);

    [[nodiscard]] Duration now() const override;
    QCoro::Task<> sleep(Duration duration, std::stop_token token) override;

    void advance(Duration duration);
    // Sleepers not yet woken.
    [[nodiscard]] int sleepers() const;
    // Whether a sleeper not yet woken is due exactly at `deadline`: a test
    // that shares the clock with calls other tests left running waits for
    // its own sleeper by its deadline rather than by the count.
    [[nodiscard]] bool sleepsUntil(Duration deadline) const;
    // How many sleepers not yet woken are due exactly at `deadline`.
    [[nodiscard]] int sleepersUntil(Duration deadline) const;

private:
    struct Sleeper {
        Duration deadline;
        quint64 order; // when it went to sleep; breaks ties between deadlines
        std::shared_ptr<platform::Wakeup> wakeup;
    };

    void remove(quint64 order);

    mutable std::mutex m_mutex;
    Duration m_now = start; // guarded by m_mutex
    quint64 m_nextOrder = 0; // guarded by m_mutex
    std::vector<Sleeper> m_sleepers; // guarded by m_mutex
};

class UseFakeClock {
public:
    explicit UseFakeClock(FakeClock& clock);
    ~UseFakeClock();
    UseFakeClock(const UseFakeClock&) = delete;
    UseFakeClock& operator=(const UseFakeClock&) = delete;

private:
    platform::ContinuousClock* m_previous;
};

} // namespace veltrin::testing
