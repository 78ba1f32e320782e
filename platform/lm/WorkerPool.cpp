#include "platform/lm/WorkerPool.hpp"

#include <sched.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace veltrin::platform::lm {

namespace {

// Returns once `value` no longer holds `old`: looking at it for up to 250
// microseconds, then asleep on the futex. A thread woken from its sleep takes
// tens of microseconds to run again (40-55 after a sleep of 0.2-1 ms on a
// virtual machine of this kind), and a pass of one position makes 141 runs,
// not all within 50 microseconds of the one before: looking for only 50, a
// pass of one position took 14 ms on 15 processors, as on 2; looking for 250,
// 3.8 ms (lm_bench on a quiet machine); looking for 1 ms, 4.7 ms. After the
// last run of an answer the workers look for 250 microseconds more, then sleep.
template <class T> void awaitChange(const std::atomic<T>& value, T old)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::microseconds(250);
    while (value.load(std::memory_order_acquire) == old) {
        if (Clock::now() >= until) {
            value.wait(old, std::memory_order_acquire);
            return;
        }
        for (int i = 0; i < 16; ++i)
            _mm_pause();
    }
}

} // namespace

int WorkerPool::allowedProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

WorkerPool::WorkerPool(int threads)
{
    if (threads <= 0)
        threads = allowedProcessors();
    // A new thread starts with the scheduling policy and nice value of the
    // thread that makes it.
    // Each worker starts from the run number as it stands before any
    // worker exists: one that first reads it after a run or the end has
    // moved it on would sleep past the end and never be joined.
    const std::uint32_t start = m_run.load(std::memory_order_relaxed);
    m_slots = std::vector<Slot>(std::size_t(threads));
    m_active.store(threads, std::memory_order_relaxed);
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, start, i] { serve(i, start); });
}

WorkerPool::~WorkerPool()
{
    m_ending.store(true, std::memory_order_relaxed);
    m_run.fetch_add(1, std::memory_order_release);
    m_run.notify_all();
    m_limits.fetch_add(1, std::memory_order_release);
    m_limits.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void WorkerPool::take(std::uint32_t run)
{
    const std::uint64_t tag = std::uint64_t(run) << 32;
    std::uint64_t next = m_next.load(std::memory_order_acquire);
    while (true) {
        if ((next & ~0xffffffffull) != tag)
            return;
        // Read while the run is this one: it cannot end before the item
        // taken below has ended. A count of the next run is read only after
        // run() has closed this one (below), and then the taking fails.
        const std::int64_t count = m_count.load(std::memory_order_acquire);
        const std::function<void(std::int64_t)>* work = m_work.load(std::memory_order_relaxed);
        const auto item = std::int64_t(next & 0xffffffffull);
        if (item >= count)
            return;
        if (!m_next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        std::int32_t ended = 1;
        try {
            (*work)(item);
        } catch (...) {
            fail();
            // The items not yet begun are skipped: counted as ended.
            std::uint64_t rest = m_next.load(std::memory_order_acquire);
            while (!m_next.compare_exchange_weak(rest, tag | std::uint64_t(count), std::memory_order_acq_rel))
                ;
            ended += std::int32_t(count - std::int64_t(rest & 0xffffffffull));
        }
        if (m_done.fetch_add(ended, std::memory_order_acq_rel) + ended == count)
            m_done.notify_one();
        next = m_next.load(std::memory_order_acquire);
    }
}

bool WorkerPool::claim(Slot& slot, std::uint32_t run)
{
    // Only a run before `run` may be replaced: a worker that looks late,
    // after the caller has taken its item in this run or a later one, takes
    // nothing. (Run numbers wrap; they are compared by their difference.)
    std::uint32_t claimed = slot.claimed.load(std::memory_order_acquire);
    while (std::int32_t(run - claimed) > 0) {
        if (slot.claimed.compare_exchange_weak(claimed, run, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
    return false;
}

void WorkerPool::fail()
{
    const std::lock_guard lock(m_failureLock);
    if (!m_failure)
        m_failure = std::current_exception();
}

void WorkerPool::serve(int thread, std::uint32_t seen)
{
    // Values below the smallest normal float count as zero on these threads
    // (see Decoder.cpp): subnormal operands cost the processor a slow path.
    _mm_setcsr(_mm_getcsr() | 0x8040u);
    Slot& slot = m_slots[std::size_t(thread)];
    while (true) {
        awaitChange(m_run, seen);
        seen = m_run.load(std::memory_order_acquire);
        if (m_ending.load(std::memory_order_relaxed))
            return;
        // Left out by limit(): set before this run's number was, so seen
        // with it. Asleep until taken back; then it looks at the latest run
        // at once (as if it had not seen it): one begun before it woke is
        // its own, like any run a late worker joins, and one that ended
        // meanwhile, or that left it out, offers it nothing.
        if (thread >= m_active.load(std::memory_order_acquire)) {
            std::uint32_t limits = m_limits.load(std::memory_order_acquire);
            while (thread >= m_active.load(std::memory_order_acquire) && !m_ending.load(std::memory_order_acquire)) {
                m_limits.wait(limits, std::memory_order_acquire);
                limits = m_limits.load(std::memory_order_acquire);
            }
            if (m_ending.load(std::memory_order_acquire))
                return;
            --seen;
            continue;
        }
        // A run of each thread's own item offers this worker's first.
        if (slot.open.load(std::memory_order_acquire) != seen) {
            take(seen);
            continue;
        }
        // Taken here, the run cannot end before this item has: what the
        // run left for the worker is still this run's.
        if (!claim(slot, seen))
            continue;
        const std::function<void(int)>* each = m_each.load(std::memory_order_acquire);
        try {
            (*each)(thread);
        } catch (...) {
            fail();
        }
        slot.ended.store(seen, std::memory_order_release);
        slot.ended.notify_one();
    }
}

void WorkerPool::limit(int count)
{
    count = std::clamp(count, 1, threads());
    const int was = m_active.load(std::memory_order_relaxed);
    if (count == was)
        return;
    // The slots taken back start from the runs as they stand: none of the
    // runs they missed is theirs (and their numbers never fall a wrap
    // behind, however long they were left out).
    const std::uint32_t now = m_run.load(std::memory_order_relaxed);
    for (int i = was; i < count; ++i) {
        m_slots[std::size_t(i)].claimed.store(now, std::memory_order_relaxed);
        m_slots[std::size_t(i)].ended.store(now, std::memory_order_relaxed);
    }
    m_active.store(count, std::memory_order_release);
    m_limits.fetch_add(1, std::memory_order_release);
    m_limits.notify_all();
}

void WorkerPool::run(std::int64_t count, const std::function<void(std::int64_t)>& work)
{
    if (count <= 0)
        return;
    if (count == 1 || active() == 1) {
        for (std::int64_t item = 0; item < count; ++item)
            work(item);
        return;
    }
    if (count > 0x7fffffff)
        throw std::length_error("a run of 2^31 items or more");
    const std::uint32_t run = m_run.load(std::memory_order_relaxed) + 1;
    // The last run closed first, so that a worker still looking at it takes
    // nothing once it may see this run's count.
    m_next.store(std::uint64_t(run) << 32 | 0xffffffffu, std::memory_order_relaxed);
    m_failure = nullptr;
    m_work.store(&work, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    m_count.store(count, std::memory_order_release);
    // Published with the run's number: a worker that sees it sees the rest.
    m_next.store(std::uint64_t(run) << 32, std::memory_order_release);
    m_run.store(run, std::memory_order_release);
    m_run.notify_all();
    take(run);
    for (std::int32_t done = m_done.load(std::memory_order_acquire); done != count;
         done = m_done.load(std::memory_order_acquire))
        awaitChange(m_done, done);
    m_work.store(nullptr, std::memory_order_relaxed);
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void WorkerPool::runEach(const std::function<void(int)>& work)
{
    const auto active = std::size_t(this->active());
    if (active == 1) {
        work(0);
        return;
    }
    const std::uint32_t run = m_run.load(std::memory_order_relaxed) + 1;
    m_failure = nullptr;
    m_each.store(&work, std::memory_order_relaxed);
    for (std::size_t i = 1; i < active; ++i)
        m_slots[i].open.store(run, std::memory_order_release);
    // Published with the run's number: a worker that sees it sees the rest.
    m_run.store(run, std::memory_order_release);
    m_run.notify_all();
    try {
        work(0);
    } catch (...) {
        fail();
    }
    // The workers' items not yet taken (a worker asleep or preempted) are
    // run here; then the caller waits for the rest.
    for (std::size_t i = 1; i < active; ++i) {
        Slot& slot = m_slots[i];
        if (!claim(slot, run))
            continue;
        try {
            work(int(i));
        } catch (...) {
            fail();
        }
        slot.ended.store(run, std::memory_order_release);
    }
    for (std::size_t i = 1; i < active; ++i) {
        const std::atomic<std::uint32_t>& ended = m_slots[i].ended;
        for (std::uint32_t now = ended.load(std::memory_order_acquire); now != run;
             now = ended.load(std::memory_order_acquire))
            awaitChange(ended, now);
    }
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

} // namespace veltrin::platform::lm
