#pragma once
// LibTorch's processor allocator with its large blocks on huge pages. Private
// to this folder: only its .cpp files include it.
//
// An encoder's activations are tens of megabytes, and each operation writes
// its result into a block freshly mapped for it; faulting that in 4 KiB at a
// time can cost more than the arithmetic that fills it (on a virtual machine,
// many times more). Blocks of at least `large` bytes ask the kernel for huge
// pages over the 2 MiB-aligned part they span, where transparent huge pages
// are offered on request; elsewhere the request changes nothing. Blocks are
// allocated and freed as LibTorch's own allocator does, 64-byte aligned.

#include <cstddef>

namespace veltrin::platform::script {

inline constexpr std::size_t large = std::size_t(4) << 20;

// Installs the allocator for every tensor made from then on, once.
void useLargePages();

// Asks for huge pages over the 2 MiB-aligned part of [data, data + bytes).
// Returns whether any such part exists and the kernel took the request.
bool adviseHugePages(void* data, std::size_t bytes);

} // namespace veltrin::platform::script
