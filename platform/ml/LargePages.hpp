#pragma once
// LibTorch's processor allocator: its large blocks on huge pages, and its
// freed blocks kept for the next call of the same size. Private to this
// folder: only its .cpp files include it.
//
// An encoder's activations are tens of megabytes, and each operation writes
// its result into a block freshly mapped for it; faulting that in 4 KiB at a
// time can cost more than the arithmetic that fills it (on a virtual machine,
// many times more). Blocks of at least `large` bytes ask the kernel for huge
// pages over the 2 MiB-aligned part they span, where transparent huge pages
// are offered on request; elsewhere the request changes nothing.
//
// A model call allocates the same working blocks on every call (a camera
// frame's detector and mesh, a window's encoder), and glibc gives a freed
// block of that size back to the system, so the next call faults it in anew.
// A freed block of at least `keptFrom` bytes is kept instead, by its size
// rounded up to whole pages, and handed out again for a block of that size;
// at most `keptAtMost` bytes are kept in all (the rest is freed), so a call
// in its steady state takes no memory from the system. Blocks are 64-byte
// aligned, as LibTorch's own allocator makes them; any thread.

#include <cstddef>

namespace veltrin::platform::script {

inline constexpr std::size_t large = std::size_t(4) << 20;
inline constexpr std::size_t keptFrom = std::size_t(64) << 10;
inline constexpr std::size_t keptAtMost = std::size_t(64) << 20;

// Installs the allocator for every tensor made from then on, once.
void useLargePages();

// Asks for huge pages over the 2 MiB-aligned part of [data, data + bytes).
// Returns whether any such part exists and the kernel took the request.
bool adviseHugePages(void* data, std::size_t bytes);

// The bytes of freed blocks kept for reuse now (for tests and benchmarks).
[[nodiscard]] std::size_t keptBytes();

} // namespace veltrin::platform::script
