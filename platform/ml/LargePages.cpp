/*
 * Serves LibTorch's processor memory from blocks that carry a small header in front of the data.
 * Allocation first looks for a freed block of the same rounded size and otherwise takes new
 * memory, advising huge pages when it is large. Release reads the header to decide whether the
 * block goes back on the free list or to the system. The free lists and their byte total are
 * shared by all threads under one mutex.
 */
#include "platform/ml/LargePages.hpp"

#include <c10/core/Allocator.h>
#include <c10/core/CPUAllocator.h>
#include <c10/core/impl/alloc_cpu.h>

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace veltrin::platform::script {

namespace {

// Must be a power of two, since the rounding in adviseHugePages masks with hugePage - 1.
constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
constexpr std::size_t page = 4096;
// Before each block, its kept size (0: freed at once), in room that keeps the
// block 64-byte aligned.
constexpr std::size_t header = 64;

class LargePageAllocator final : public c10::Allocator {
public:
    c10::DataPtr allocate(std::size_t bytes) const override
    {
        void* data = take(bytes);
        // The data pointer is also its own context, which is what lets the raw deleter work from
        // the pointer alone.
        return { data, data, &release, c10::Device(c10::DeviceType::CPU) };
    }

    c10::DeleterFnPtr raw_deleter() const override { return &release; }

    static LargePageAllocator& instance()
    {
        static LargePageAllocator allocator;
        return allocator;
    }

    std::size_t kept() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_kept;
    }

private:
    void* take(std::size_t bytes) const
    {
        // Rounding lets close sizes share blocks: 100000 bytes becomes 25 pages, 102400. Below
        // keptFrom the size is 0, which marks a block that is never kept.
        const std::size_t size = bytes >= keptFrom ? (bytes + page - 1) / page * page : 0;
        if (size != 0) {
            const std::scoped_lock lock(m_mutex);
            if (auto found = m_free.find(size); found != m_free.end() && !found->second.empty()) {
                void* data = found->second.back();
                found->second.pop_back();
                m_kept -= size;
                return data;
            }
        }
        // Runs outside the lock, so a slow allocation does not hold up other threads. The header
        // also makes a request for zero bytes yield a real pointer.
        auto* base = static_cast<char*>(c10::alloc_cpu(header + (size != 0 ? size : bytes)));
        *reinterpret_cast<std::size_t*>(base) = size;
        void* data = base + header;
        if (bytes >= large)
            adviseHugePages(data, bytes);
        return data;
    }

    static void release(void* data)
    {
        if (!data)
            return;
        char* base = static_cast<char*>(data) - header;
        const std::size_t size = *reinterpret_cast<const std::size_t*>(base);
        if (size != 0) {
            LargePageAllocator& allocator = instance();
            const std::scoped_lock lock(allocator.m_mutex);
            // A block is kept whole or not at all: with 60 MiB kept, one of 8 MiB is freed.
            if (allocator.m_kept + size <= keptAtMost) {
                allocator.m_free[size].push_back(data);
                allocator.m_kept += size;
                return;
            }
        }
        // The allocation began at the header, so that address is the one to free.
        c10::free_cpu(base);
    }

    mutable std::mutex m_mutex;
    mutable std::unordered_map<std::size_t, std::vector<void*>> m_free; // by kept size; guarded by m_mutex
    mutable std::size_t m_kept = 0; // guarded by m_mutex
};

} // namespace

bool adviseHugePages(void* data, std::size_t bytes)
{
    // The start rounds up and the end rounds down, so memory outside the block is not touched. For
    // 6 MiB starting at 3 MiB, the range is 4 to 8 MiB.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    return end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

void useLargePages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Above the default allocator's priority, so it is the one LibTorch and oneDNN use.
        c10::SetCPUAllocator(&LargePageAllocator::instance(), 1);
    });
}

std::size_t keptBytes()
{
    return LargePageAllocator::instance().kept();
}

} // namespace veltrin::platform::script
