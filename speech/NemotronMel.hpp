#pragma once
// The streaming reader's feature front end: 16 kHz samples to 128-band
// log-mel features on a 10 ms hop.
//
// Contract
// - For n samples, `operator()` gives 128 × F values with F = ⌊n ÷ 160⌋ + 1,
//   band by band: (band m, frame f) at m × F + f. Frame f is centred on
//   sample 160 f: the pre-emphasised samples are padded with 256 zeros on
//   each side, and a 400-point symmetric Hann window sits at offset 56 of a
//   512-point frame. Each value is ln(mel energy + 2⁻²⁴) of the frame's power
//   spectrum through a Slaney-scale, area-normalised filter bank (0 to
//   8000 Hz). No normalisation, no dither.
// - The window, filter bank and transform are made once; a call allocates
//   one scratch block. One thread at a time.
// - Making one throws `platform::FftError` when the transform cannot be planned.

#include "platform/dsp/RealFft.hpp"

#include <span>
#include <vector>

namespace veltrin {

class NemotronMel {
public:
    static constexpr int bands = 128;
    static constexpr int hop = 160; // samples
    static constexpr int windowLength = 400;
    static constexpr int padding = 256; // zeros on each side of the samples
    static constexpr int bins = platform::RealFft::bins;

    NemotronMel();

    [[nodiscard]] std::vector<float> operator()(std::span<const float> samples);

    // The pre-emphasised samples (y[i] = x[i] − 0.97 x[i − 1], y[0] = x[0])
    // between their `padding` zeros: n + 512 values.
    [[nodiscard]] static std::vector<float> emphasised(std::span<const float> samples);

    // The filter bank, `bands` rows × `bins` columns, row-major.
    [[nodiscard]] const std::vector<float>& filters() const { return m_filters; }

private:
    std::vector<float> m_hann; // windowLength weights
    std::vector<float> m_filters;
    // Each band's non-zero weights lie in bins [m_first[b], m_end[b]).
    std::vector<int> m_first;
    std::vector<int> m_end;
    platform::RealFft m_fft;
};

} // namespace veltrin
