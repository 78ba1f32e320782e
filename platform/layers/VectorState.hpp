#pragma once
// Leaving the wide vector registers clean for the code that follows.
//
// Qt's raster engine fills spans with 256-bit AVX code and returns with the
// upper halves of the vector registers still in use. Until something clears
// them, every later instruction of legacy SSE encoding (all of our own
// arithmetic, built for the x86-64 baseline, and glibc's exp and pow
// wrappers) pays a state transition; on some processors that makes a call to
// exp about forty times slower. The renderer and the scenes' per-frame
// arithmetic call this after the painter has filled and before their own
// arithmetic. It costs about a cycle, and nothing where the processor has no
// AVX or is not x86. Any thread (the state is the calling thread's).

namespace veltrin::platform {

inline void clearUpperVectorState()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx");
    }();
    if (avx)
        __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

} // namespace veltrin::platform
