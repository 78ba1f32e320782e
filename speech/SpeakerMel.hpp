#pragma once
// The diarizer's front end, streaming: 128-band log-mel frames of 512-point
// power spectra, a 400-sample Hann window every 10 ms, over pre-emphasised
// 16 kHz samples, computed as the take's buffers arrive.
//
// Contract
// - A plain value, one per take, used on the speaker queue.
// - The signal starts with `lead` zeros, then every sample after
//   pre-emphasis (x − 0.97·p, p the raw sample before; the take's very first
//   sample as it is), however the take was cut into buffers. Frame i covers
//   signal values i·160 ..< i·160 + 512: raw samples i·160 − 256 ..< i·160 +
//   256, centred on sample i·160.
// - A frame is ln(mel energies + 2⁻²⁴), no dither, no normalisation.
//   compute() only computes frames not computed yet.

#include <QtGlobal>

#include <array>
#include <span>
#include <vector>

namespace veltrin {

class Spectrum;

class SpeakerMel {
public:
    static constexpr int bands = 128;
    static constexpr int hop = 160; // samples: 10 ms
    static constexpr int window = 512;
    static constexpr int lead = 256; // zeros before the first sample

    SpeakerMel();

    // Pre-emphasises `samples` onto the signal.
    void append(std::span<const float> samples);
    // Appends `count` zeros to the signal as they are (the padding that ends a take).
    void pad(int count);
    // The frames whose 512 values are all in the signal.
    [[nodiscard]] int complete() const;
    // Makes sure `frames` holds at least `count` frames; the signal must hold
    // their values. `filters` is the 257 × 128 filter matrix (bins × bands).
    void compute(int count, std::span<const float> filters, Spectrum& spectrum);

    [[nodiscard]] int count() const { return int(frames.size() / bands); }

    // 56 zeros, a symmetric 400-point Hann window, 56 zeros.
    [[nodiscard]] static const std::array<float, window>& hann();

    std::vector<float> signal;
    float previous = 0; // the last raw sample appended
    qint64 recorded = 0; // raw samples appended
    std::vector<float> frames; // `bands` values per frame, frame after frame
};

} // namespace veltrin
