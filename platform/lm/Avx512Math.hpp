#pragma once
// Vector arithmetic shared by the files built for AVX-512 (KernelsAvx512.cpp,
// KernelsAmx.cpp). Each includes it into an unnamed namespace of its own, so
// no copy compiled for one file's instruction sets stands in for another's.

#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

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

} // namespace

} // namespace veltrin::platform::lm::vector
