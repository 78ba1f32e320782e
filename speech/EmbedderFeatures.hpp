#pragma once
// The voice embedder's front end: 80-band log filter-bank frames of 25 ms
// every 10 ms over a stretch of 16 kHz samples, with DC removal,
// pre-emphasis, a Hamming window and the mean of each band over the stretch
// removed.
//
// Pure functions; `of` uses the caller's spectrum (one thread at a time).

#include <array>
#include <span>
#include <vector>

namespace veltrin {

class Spectrum;

namespace EmbedderFeatures {

inline constexpr int bands = 80;
inline constexpr int length = 400; // samples of a frame: 25 ms
inline constexpr int hop = 160; // 10 ms

// `bands` values per frame, frame after frame; no frames under `length` samples.
[[nodiscard]] std::vector<float> of(std::span<const float> samples, Spectrum& spectrum);
// Frames of `count` samples.
[[nodiscard]] int frames(std::size_t count);

// The 400-point Hamming window.
[[nodiscard]] const std::array<float, length>& hamming();
// The 80 triangular mel filters over the 257 bins, as 257 rows × 80
// columns; bin 256 weighs 0 in every filter.
[[nodiscard]] const std::vector<float>& banks();

} // namespace EmbedderFeatures

} // namespace veltrin
