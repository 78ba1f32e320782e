#include "platform/ml/LargePages.hpp"

#include <c10/core/Allocator.h>
#include <c10/core/CPUAllocator.h>
#include <c10/core/impl/alloc_cpu.h>

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

namespace veltrin::platform::script {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;

class LargePageAllocator final : public c10::Allocator {
public:
    c10::DataPtr allocate(std::size_t bytes) const override
    {
        void* data = c10::alloc_cpu(bytes);
        if (bytes >= large)
            adviseHugePages(data, bytes);
        return { data, data, &c10::free_cpu, c10::Device(c10::DeviceType::CPU) };
    }

    c10::DeleterFnPtr raw_deleter() const override { return &c10::free_cpu; }
};

} // namespace

bool adviseHugePages(void* data, std::size_t bytes)
{
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
    return end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

void useLargePages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static LargePageAllocator allocator;
        // Above the default allocator's priority, so it is the one LibTorch and oneDNN use.
        c10::SetCPUAllocator(&allocator, 1);
    });
}

} // namespace veltrin::platform::script
