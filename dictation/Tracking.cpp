/*
 * Keeps the recogniser's work in capture order without blocking the queue that delivers the sound.
 * Opening a take and hearing a buffer each append a link, a spawned task that waits for the link
 * before it, runs its step and then wakes its waiters. Handing a take over copies out its sound
 * and newest link, then clears the sound for the next take.
 */
#include "dictation/Tracking.hpp"

#include "platform/concurrency/TaskHandle.hpp"
#include "speech/AudioRecognition.hpp"

#include <utility>

namespace veltrin {

QCoro::Task<> HandOff::done()
{
    auto wakeup = std::make_shared<platform::Wakeup>();
    {
        const std::lock_guard lock(m_mutex);
        // Checked and registered under one lock, so finish() cannot slip in between and leave this
        // waiter asleep.
        if (m_done)
            co_return;
        m_waiting.push_back(wakeup);
    }
    co_await *wakeup;
}

bool HandOff::isDone() const
{
    const std::lock_guard lock(m_mutex);
    return m_done;
}

void HandOff::finish()
{
    std::vector<std::shared_ptr<platform::Wakeup>> waiting;
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
        waiting.swap(m_waiting);
    }
    // Woken outside the lock, so a resumed coroutine can call back into this link without
    // deadlock.
    for (const auto& wakeup : waiting)
        wakeup->wake();
}

namespace {

QCoro::Task<> runLink(std::shared_ptr<HandOff> previous, std::function<QCoro::Task<>()> step)
{
    if (previous)
        co_await previous->done();
    co_await step();
}

} // namespace

std::shared_ptr<HandOff> HandOff::after(
    std::shared_ptr<HandOff> previous, platform::Executor& on, std::function<QCoro::Task<>()> step)
{
    auto link = std::make_shared<HandOff>();
    platform::spawn(
        on, [link, previous = std::move(previous), step = std::move(step)](std::stop_token) -> QCoro::Task<> {
            // The recogniser's calls never fail; whatever else might, the chain
            // goes on, so a later take is never stuck behind this link.
            try {
                co_await runLink(previous, step);
            } catch (...) {
            }
            link->finish();
        });
    return link;
}

void Tracking::forgetSound()
{
    runs.clear();
    audio.clear();
    heardAt = 0;
    bands = {};
    level = 0;
}

void Tracking::open(AudioRecognition& recognition, platform::Executor& handOffs)
{
    // The link keeps only a reference, so the recogniser must outlive the chain.
    reading = HandOff::after(reading, handOffs, [&recognition] { return recognition.open(); });
}

void Tracking::hear(AudioRecognition& recognition, platform::Executor& handOffs, QByteArray data)
{
    reading
        = HandOff::after(reading, handOffs, [&recognition, data = std::move(data)] { return recognition.hear(data); });
}

Blaze* Tracking::blaze()
{
    // The outer optional records that loading was tried, the inner one whether it succeeded.
    if (!m_blaze)
        m_blaze = Blaze::load();
    return *m_blaze ? &**m_blaze : nullptr;
}

Mesh* Tracking::mesh()
{
    if (!m_mesh)
        m_mesh = Mesh::load();
    return *m_mesh ? &**m_mesh : nullptr;
}

Tracking::Handover Tracking::handOver()
{
    // Copied before the reset clears them; `reading` also stays here, so the next take queues
    // behind this one.
    Handover handover { audio, runs, reading, heardAt > 0 };
    forgetSound();
    return handover;
}

} // namespace veltrin
