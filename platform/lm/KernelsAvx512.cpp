// The AVX-512 build of the kernels; compiled with -mavx512f and friends, and
// called only when the processor has them.
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

struct V512 {
    using F = __m512;
    using I = __m512i;
    static constexpr int lanes = 16;
    static constexpr int maxTile = 8;

    static F zero() { return _mm512_setzero_ps(); }
    static F set(float value) { return _mm512_set1_ps(value); }
    static I splat(std::uint32_t value) { return _mm512_set1_epi32(int(value)); }
    static I load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
    // The first `count` words; the rest zero and never read.
    static I loadPart(const std::uint32_t* p, int count)
    {
        return _mm512_maskz_loadu_epi32(__mmask16((1u << count) - 1), p);
    }
    static I loadIndex(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    static F loadF(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
    static F permute(F v, I index) { return _mm512_permutexvar_ps(index, v); }
    static F values(I words, int shift, I mask)
    {
        return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, unsigned(shift)), mask));
    }
    static F fma(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static float sum(F v) { return _mm512_reduce_add_ps(v); }
    static F halves(const std::uint16_t* p)
    {
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static float half(std::uint16_t h) { return _cvtsh_ss(h); }
    static void storeHalves(std::uint16_t* p, F v)
    {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(p), _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static std::uint16_t toHalfOne(float value)
    {
        return std::uint16_t(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
};

} // namespace

Kernels avx512()
{
    return table<V512>(Isa::avx512);
}

} // namespace veltrin::platform::lm::vector
