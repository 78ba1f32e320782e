#pragma once
// The threads a decoder pass shares its work with: made once, asleep on a
// futex between passes, as many as the processors the process may use (its
// affinity mask), and at the scheduling policy and nice value of the thread
// that makes the pool (the decoder makes it on its first pass, on the
// formatting queue), so the workers never run ahead of the capture and
// recognition threads when that queue runs behind them.
//
// Contract
// - run(count, work) calls work(item) once for every item in [0, count),
//   on the calling thread and the workers, each taking the next item as it
//   becomes free (a preempted worker delays only the item it holds), and
//   returns when all are done. The first exception is rethrown after every
//   item has ended; the items not yet begun are skipped.
// - A run waits for its items, never for a worker: one still waking when
//   the items are all taken (a sleeping processor can take tens of
//   microseconds to wake) joins whichever run is current, or none, so the
//   short runs between a pass's products cost no wake-up on the caller.
// - A worker that has run out of items looks for the next run for 50
//   microseconds before it sleeps, as a pass's runs follow one another
//   within microseconds; it never looks longer, so between passes every
//   worker sleeps and an idle pool takes no processor time. The caller,
//   out of items, looks for the last ones to end the same way: they end
//   within microseconds of its own, and a caller woken from a sleep would
//   add tens of microseconds to every run.
// - runEach(work) calls work(thread) once for each thread in [0,
//   threads()), the caller's being 0 and each worker's its own, so a
//   thread meets the same part of the work in every such run (the same
//   rows of a layer's weights, the same heads' keys and values). The
//   caller, done with its own, runs any that its worker has not yet begun
//   (one asleep or preempted).
// - run() of one item runs it on the caller alone, leaving the workers as
//   they are.
// - limit(count) makes the runs after it use threads [0, count) alone (a
//   pass that reads more than it computes may be faster on fewer): the
//   others take no item and sleep until a later limit takes them back,
//   costing no processor time meanwhile. runEach() then calls work(thread)
//   for thread in [0, active()).
// - One run() or runEach() at a time; the destructor wakes and joins every
//   worker.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrin::platform::lm {

class WorkerPool {
public:
    // `threads` in all, the calling thread included; 0: the processors the
    // process may use.
    explicit WorkerPool(int threads = 0);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    [[nodiscard]] int threads() const { return int(m_workers.size()) + 1; }
    // The threads the runs use, the calling thread included: threads()
    // unless limited. Between runs only, from the thread that runs them.
    void limit(int count);
    [[nodiscard]] int active() const { return m_active.load(std::memory_order_relaxed); }
    void run(std::int64_t count, const std::function<void(std::int64_t)>& work);
    void runEach(const std::function<void(int)>& work);

    // The processors this process may run on.
    [[nodiscard]] static int allowedProcessors();

private:
    // Worker `thread` serves the runs after run number `seen`.
    void serve(int thread, std::uint32_t seen);
    // Takes and runs items of run `run` while it has some left.
    void take(std::uint32_t run);
    struct Slot;
    // Takes `slot`'s item for run `run`; false when it was taken already.
    static bool claim(Slot& slot, std::uint32_t run);
    // Keeps the first failure of a run.
    void fail();

    // A worker's item of a runEach(): the last run that offered one and the
    // last it was taken in (by the worker or by the caller); then, on a line
    // of its own, the last run whose item has ended, which the caller
    // watches.
    struct alignas(64) Slot {
        std::atomic<std::uint32_t> open = 0;
        std::atomic<std::uint32_t> claimed = 0;
        alignas(64) std::atomic<std::uint32_t> ended = 0;
    };

    std::vector<std::thread> m_workers;
    // The current run's number (high half) and its next item (low half): an
    // item is taken by moving the pair on, so no thread takes one of a run
    // that is over.
    std::atomic<std::uint64_t> m_next = 0;
    // The current run's number, bumped for each run and for the end;
    // workers sleep on it.
    std::atomic<std::uint32_t> m_run = 0;
    // Items of the current run ended (or skipped after a failure); the
    // caller waits on it.
    std::atomic<std::int32_t> m_done = 0;
    std::atomic<std::int64_t> m_count = 0;
    std::atomic<const std::function<void(std::int64_t)>*> m_work = nullptr;
    // The current runEach()'s work.
    std::atomic<const std::function<void(int)>*> m_each = nullptr;
    std::vector<Slot> m_slots; // [threads()], the caller's unused
    std::atomic<bool> m_ending = false;
    // The threads in use (limit()), and a count of its changes and of the
    // end, on which the workers left out sleep.
    std::atomic<int> m_active = 1;
    std::atomic<std::uint32_t> m_limits = 0;
    std::mutex m_failureLock;
    std::exception_ptr m_failure; // guarded by m_failureLock
};

} // namespace veltrin::platform::lm
