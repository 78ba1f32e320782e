#pragma once
// A synthetic speaker model in which tones act as voices, for the speaker
// filter's tests and benchmark.
//
// - The tables: mel band b sums FFT bins 2b and 2b + 1, so band group k
//   (bands 16k ..< 16k + 16) holds 1000k ..< 1000k + 1000 Hz; the
//   projection makes embed value b < 128 the mean of band b over the row's
//   8 mel frames (the rest 0).
// - The diarizer: channel k speaks in a row where group k's loudest band
//   stands far above the groups' mean (sigmoid(group max − mean − 6)).
// - The embedder: each band's squared mean-free feature, averaged over the
//   frames and squared, so a voice is the pattern of bands that change.
// - Voice k alternates every 100 ms between 1000k + 400 Hz and 1000k + 600 Hz.

#include "speech/SpeakerTables.hpp"

#include <QString>

#include <initializer_list>
#include <span>
#include <vector>

namespace veltrin::testing {

// Voice `channel` speaking over rows first ..< end (80 ms rows), kept 256
// samples inside the rows' edges so that no neighbouring row hears it.
struct Voiced {
    int channel = 0;
    int first = 0;
    int end = 0;
};

// A take of `rows` rows holding these voices (any may overlap).
[[nodiscard]] std::vector<float> take(int rows, std::initializer_list<Voiced> voices);

[[nodiscard]] SpeakerTables speakerTables();
// The diarizer, computed here as the model computes it: `rows` × 8 probabilities.
[[nodiscard]] std::vector<float> diarize(std::span<const float> embeds, int rows);

// Writes the whole model folder: both models compiled and the three tables.
void writeSpeakerModel(const QString& folder);

} // namespace veltrin::testing
