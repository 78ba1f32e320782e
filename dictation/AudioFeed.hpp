#pragma once
// The arithmetic of the audio feed: twelve level bands and an overall level
// measured from one microphone buffer, their smoothing, and the runs of
// contiguous audio on the capture clock. Pure; any thread.
//
// Buffers are 16-bit signed little-endian mono PCM at 24000 Hz; a sample's
// value is the integer divided by 32768.

#include "platform/media/MediaTime.hpp"

#include <QByteArray>
#include <QList>

#include <array>

namespace veltrin::audioFeed {

inline constexpr int rate = 24000; // samples per second
inline constexpr int channels = 1;
inline constexpr int bandCount = 12;

using Bands = std::array<double, bandCount>;

// The raw bands, each in 0 ... 1: the Hann-windowed last (up to) 512 samples
// measured at twelve frequencies from 120 Hz to 5000 Hz on a logarithmic
// scale, one rotating phasor per band. 32 samples or fewer give zeros.
[[nodiscard]] Bands rawBands(const QByteArray& pcm);

// The raw level in 0 ... 1 from the mean square of all samples: -54 dB full
// scale or quieter gives 0, -24 dB or louder gives 1. Under two bytes: 0.
[[nodiscard]] double volume(const QByteArray& pcm);

// One smoothing step towards `raw`: half the way when rising, a fifth when
// falling.
[[nodiscard]] double smooth(double value, double raw);
void smooth(Bands& bands, const Bands& raw);

// A stretch of contiguous audio: its capture time and its sample frames.
struct Run {
    platform::MediaTime at;
    qint64 samples;
    friend bool operator==(const Run&, const Run&) = default;
};

// Adds a buffer of `samples` frames captured at `at`: it continues the last
// run when it starts within 1 ms of that run's end, else it starts a new one.
void extend(QList<Run>& runs, const platform::MediaTime& at, qint64 samples);

} // namespace veltrin::audioFeed
