#include "platform/lm/WorkerPool.hpp"

#include <sched.h>
#include <xmmintrin.h>

#include <algorithm>
#include <utility>

namespace veltrin::platform::lm {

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
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool()
{
    m_ending = true;
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void WorkerPool::take()
{
    while (true) {
        const std::int64_t item = m_next.fetch_add(1, std::memory_order_relaxed);
        if (item >= m_count)
            return;
        try {
            (*m_work)(item);
        } catch (...) {
            const std::lock_guard lock(m_failureLock);
            if (!m_failure)
                m_failure = std::current_exception();
            m_next.store(m_count, std::memory_order_relaxed);
        }
    }
}

void WorkerPool::serve()
{
    // Values below the smallest normal float count as zero on these threads
    // (see Decoder.cpp): subnormal operands cost the processor a slow path.
    _mm_setcsr(_mm_getcsr() | 0x8040u);
    std::uint32_t seen = 0;
    while (true) {
        m_generation.wait(seen, std::memory_order_acquire);
        seen = m_generation.load(std::memory_order_acquire);
        if (m_ending)
            return;
        take();
        if (m_busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_busy.notify_one();
    }
}

void WorkerPool::run(std::int64_t count, const std::function<void(std::int64_t)>& work)
{
    if (count <= 0)
        return;
    m_work = &work;
    m_count = count;
    m_next.store(0, std::memory_order_relaxed);
    m_failure = nullptr;
    if (count > 1 && !m_workers.empty()) {
        m_busy.store(int(m_workers.size()), std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
        m_generation.notify_all();
        take();
        for (int busy = m_busy.load(std::memory_order_acquire); busy != 0;
             busy = m_busy.load(std::memory_order_acquire))
            m_busy.wait(busy, std::memory_order_acquire);
    } else {
        take();
    }
    m_work = nullptr;
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

} // namespace veltrin::platform::lm
