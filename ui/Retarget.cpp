/*
 * Limits how often a callback runs. A request runs it at once if the interval since the last run
 * has passed; otherwise one delayed task asks again later, and requests made meanwhile merge into
 * it. Both paths share State, which the task holds weakly.
 */
#include "ui/Retarget.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/layers/MediaClock.hpp"

#include <chrono>
#include <optional>

namespace veltrin {

struct Retarget::State {
    std::function<void()> lean;
    double leaned = 0; // media time of the last run
    std::optional<platform::TaskHandle> waiting;
};

namespace {

void askWith(const std::shared_ptr<Retarget::State>& state);

QCoro::Task<> deferred(std::weak_ptr<Retarget::State> weak, double wait, std::stop_token token)
{
    co_await platform::ContinuousClock::shared().sleep(
        std::chrono::duration_cast<platform::ContinuousClock::Duration>(std::chrono::duration<double>(wait)), token);
    if (const auto state = weak.lock()) {
        // Cleared first, or askWith() would take this finished wait for a pending one and return
        // if time still remained.
        state->waiting.reset();
        askWith(state);
    }
}

void askWith(const std::shared_ptr<Retarget::State>& state)
{
    const double now = platform::MediaClock::shared().now();
    // If the last run was 0.01 s ago, this is the interval less 0.01 s.
    const double wait = state->leaned - now + Retarget::interval;
    if (wait <= 0) {
        // Set before the call, so a request made from inside lean() has to wait.
        state->leaned = now;
        state->lean();
        return;
    }
    if (state->waiting)
        return;
    std::weak_ptr<Retarget::State> weak = state;
    state->waiting = platform::spawn(
        platform::MainQueue::shared(), [weak, wait](std::stop_token token) { return deferred(weak, wait, token); });
}

} // namespace

Retarget::Retarget(std::function<void()> lean)
    : m_state(std::make_shared<State>())
{
    m_state->lean = std::move(lean);
}

Retarget::~Retarget()
{
    if (m_state->waiting)
        m_state->waiting->cancel();
}

void Retarget::ask()
{
    askWith(m_state);
}

bool Retarget::isWaiting() const
{
    return m_state->waiting.has_value();
}

} // namespace veltrin
