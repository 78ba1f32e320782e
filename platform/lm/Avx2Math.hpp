#pragma once
// What the files built for AVX2 share (KernelsAvx2.cpp, KernelsAvx2Fixed.cpp):
// the traits of VectorKernels.hpp. Each includes it into an unnamed
// namespace of its own, so no copy compiled for one file's instruction sets
// stands in for another's.

#include <cstdint>
#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

struct V256 {
    using F = __m256;
    using I = __m256i;
    static constexpr int lanes = 8;
    // Sixteen registers: two rows by four positions of sums, and the rest.
    static constexpr int rows = 2;
    static constexpr int maxTile = 4;

    static F zero() { return _mm256_setzero_ps(); }
    static F set(float value) { return _mm256_set1_ps(value); }
    static I splat(std::uint32_t value) { return _mm256_set1_epi32(int(value)); }
    static I load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // The first `count` words; the rest zero and never read.
    static I loadPart(const std::uint32_t* p, int count)
    {
        const I wanted = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), wanted);
    }
    static I loadIndex(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static F loadF(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F permute(F v, I index) { return _mm256_permutevar8x32_ps(v, index); }
    template <int Bits> static F values(I words, int shift, I mask)
    {
        return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(words, shift), mask));
    }
    static F fma(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static float sum(F v)
    {
        const __m128 four = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
        return _mm_cvtss_f32(_mm_add_ss(two, _mm_movehdup_ps(two)));
    }
    static F halves(const std::uint16_t* p)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static float half(std::uint16_t h) { return _cvtsh_ss(h); }
    static void storeHalves(std::uint16_t* p, F v)
    {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static std::uint16_t toHalfOne(float value)
    {
        return std::uint16_t(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
};

} // namespace

} // namespace veltrin::platform::lm::vector
