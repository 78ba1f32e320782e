#pragma once
// The WAV file of a take: a 44-byte RIFF header for 16-bit linear PCM,
// followed by the samples unchanged. Pure; any thread.

#include <QByteArray>

namespace veltrin {

// `audio`: 16-bit signed little-endian samples, channels interleaved. The rate
// is truncated to whole hertz; the 32-bit header fields hold the low 32 bits of
// their values. Throws std::invalid_argument when the rate is not finite or the
// rate or a product of the header does not fit 64 bits.
[[nodiscard]] QByteArray wave(const QByteArray& audio, double rate, int channels);
// The header alone, for `size` bytes of samples: wave() without the copy of
// the samples, for writing them straight after it.
[[nodiscard]] QByteArray waveHeader(qint64 size, double rate, int channels);

} // namespace veltrin
