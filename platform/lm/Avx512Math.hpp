#pragma once
// Vector arithmetic shared by the files built for AVX-512 (KernelsAvx512.cpp,
// KernelsAmx.cpp, KernelsVnni.cpp). Each includes it into an unnamed
// namespace of its own, so no copy compiled for one file's instruction sets
// stands in for another's.

#include <cstdint>
#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

// The traits of VectorKernels.hpp for AVX-512.
struct V512 {
    using F = __m512;
    using I = __m512i;
    static constexpr int lanes = 16;
    // Tiles of four rows by up to five positions: 20 sums in registers,
    // and each input value loaded once for four rows.
    static constexpr int rows = 4;
    static constexpr int maxTile = 5;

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
    // The values of each lane's word from bit `shift`, as floats: 4-bit ones
    // looked up (the lookup reads only an index's lowest 4 bits), wider ones
    // masked and converted; the same floats either way.
    template <int Bits> static F values(I words, int shift, I mask)
    {
        if constexpr (Bits == 4) {
            const F numbers = _mm512_set_ps(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            return _mm512_permutexvar_ps(_mm512_srli_epi32(words, unsigned(shift)), numbers);
        } else {
            return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(words, unsigned(shift)), mask));
        }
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

// e^x to within a few units in the last place; 0 far below.
[[maybe_unused]] __m512 exp(__m512 x)
{
    x = _mm512_max_ps(x, _mm512_set1_ps(-104.0f));
    const __m512 n = _mm512_roundscale_ps(
        _mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693145751953125f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(1.428606765330187045e-06f), r);
    // Taylor's terms to r^7 / 7!: |r| <= ln 2 / 2 leaves under 1e-8.
    static constexpr float terms[] = { 1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f };
    __m512 p = _mm512_set1_ps(1.0f / 5040);
    for (const float term : terms)
        p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(term));
    return _mm512_scalef_ps(p, n);
}

// 16 rows of 16 words transposed in place: word j of row i to word i of row j.
[[maybe_unused]] inline void transpose16(__m512i r[16])
{
    __m512i t[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 16; h += 8) {
#pragma GCC unroll 16
        for (int i = 0; i < 4; ++i) {
            t[h + i] = _mm512_shuffle_i32x4(r[h + i], r[h + i + 4], 0x88);
            t[h + i + 4] = _mm512_shuffle_i32x4(r[h + i], r[h + i + 4], 0xdd);
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        r[i] = _mm512_shuffle_i32x4(t[i], t[i + 8], 0x88);
        r[i + 8] = _mm512_shuffle_i32x4(t[i], t[i + 8], 0xdd);
    }
}

} // namespace

} // namespace veltrin::platform::lm::vector
