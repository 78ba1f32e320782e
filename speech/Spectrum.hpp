#pragma once
// The power spectrum of a 512-sample frame, for the speaker filter's two
// front ends: P[k] = |Σ frame[n]·e^(−2πikn/512)|² for k = 0 … 256, the
// squared magnitude of the unnormalised transform (P[0] the DC term, P[256]
// the Nyquist term).
//
// One object holds one transform plan, made with it and reused for every
// frame. Not thread-safe: one thread at a time (the speaker queue). Making
// one throws `platform::FftError` when no plan can be made.

#include "platform/dsp/RealFft.hpp"

#include <span>

namespace veltrin {

class Spectrum {
public:
    static constexpr int size = platform::RealFft::length;
    static constexpr int bins = platform::RealFft::bins;

    void power(std::span<const float, size> frame, std::span<float, bins> power) { m_fft.power(frame, power); }

private:
    platform::RealFft m_fft;
};

} // namespace veltrin
