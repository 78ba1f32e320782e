#pragma once
// Tells ThreadSanitizer about a work item handed to another thread through
// Qt's posted calls. Debian's Qt is not built for the sanitizer, so it never
// sees the lock that orders the poster's writes (the item's captures, and all
// that came before the post) before the receiver's reads, and reports each
// item as a race between the two threads.
//
// Contract
// - handOff(f) wraps a callable for QMetaObject::invokeMethod. Every
//   construction of the wrapper (the last one is Qt moving it into the slot
//   object it queues, after all captures are written) releases on the
//   wrapper's own address; its call acquires there first, then calls f, then
//   releases again; its destruction acquires. So the post is ordered before
//   the run, and the run before the destruction of the captures, on whichever
//   thread Qt drops its last reference to the item (the poster's, when the
//   receiver has run it first).
// - The address is the queued item's own, so one item orders only its own
//   post, run and destruction. The sanitizer forgets a heap address's order
//   when the memory is freed, so a later item at the same address inherits
//   nothing.
// - Outside -fsanitize=thread the wrapper is the callable and nothing more.

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VELTRIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTRIN_THREAD_SANITIZER 1
#endif
#endif

#if defined(VELTRIN_THREAD_SANITIZER)
// From the sanitizer's public interface (<sanitizer/tsan_interface.h>).
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}
#endif

namespace veltrin::platform {

// What a thread publishes before it wakes another (release) and what the woken
// thread reads first (acquire); both on the same address, nothing outside
// -fsanitize=thread.
inline void handOffRelease([[maybe_unused]] void* address)
{
#if defined(VELTRIN_THREAD_SANITIZER)
    __tsan_release(address);
#endif
}

inline void handOffAcquire([[maybe_unused]] void* address)
{
#if defined(VELTRIN_THREAD_SANITIZER)
    __tsan_acquire(address);
#endif
}

template <class F> class HandOff {
public:
    explicit HandOff(F work)
        : m_work(std::move(work))
    {
        handOffRelease(this);
    }
    HandOff(HandOff&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_work(std::move(other.m_work))
    {
        handOffRelease(this);
    }
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;
    HandOff& operator=(HandOff&&) = delete;
    ~HandOff() { handOffAcquire(this); }

    void operator()()
    {
        handOffAcquire(this);
        m_work();
        handOffRelease(this);
    }

private:
    F m_work;
};

template <class F> [[nodiscard]] HandOff<std::decay_t<F>> handOff(F&& work)
{
    return HandOff<std::decay_t<F>>(std::forward<F>(work));
}

} // namespace veltrin::platform
