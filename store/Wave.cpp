/*
 * Builds a WAV file in memory: waveHeader() checks the rate and writes the 44 header bytes field
 * by field, and wave() appends the samples to that. Numbers go out little-endian whatever the
 * machine's byte order.
 */
#include "store/Wave.hpp"

#include <QtEndian>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace veltrin {
namespace {

// Keeps the low 32 bits: a value of 2^32 + 36 is written as 36.
void append32(QByteArray& bytes, quint64 value)
{
    char field[4];
    qToLittleEndian<quint32>(static_cast<quint32>(value), field);
    bytes.append(field, 4);
}

void append16(QByteArray& bytes, quint64 value)
{
    char field[2];
    qToLittleEndian<quint16>(static_cast<quint16>(value), field);
    bytes.append(field, 2);
}

} // namespace

QByteArray waveHeader(qint64 size, double rate, int channels)
{
    // 2^62 keeps rate × channels × 2 inside 64 bits for any int channel count
    // up to 2^30; the check below covers the rest.
    if (!std::isfinite(rate) || std::fabs(rate) >= 0x1p62)
        throw std::invalid_argument("wave: the sample rate must be finite and fit 64 bits");
    const qint64 sampleRate = static_cast<qint64>(rate);
    qint64 byteRate = 0;
    // Bytes per second, at two bytes a sample: 24000 Hz mono gives 48000.
    if (__builtin_mul_overflow(sampleRate, static_cast<qint64>(channels) * 2, &byteRate))
        throw std::invalid_argument("wave: sample rate × channels × 2 does not fit 64 bits");
    QByteArray bytes;
    bytes.reserve(44);
    bytes.append("RIFF", 4);
    // Counts what follows this field: the 44 header bytes less the first 8, plus the samples. 480
    // bytes of samples give 516.
    append32(bytes, static_cast<quint64>(size) + 36);
    bytes.append("WAVE", 4);
    bytes.append("fmt ", 4);
    append32(bytes, 16);
    append16(bytes, 1); // linear PCM
    append16(bytes, static_cast<quint64>(channels));
    append32(bytes, static_cast<quint64>(sampleRate));
    append32(bytes, static_cast<quint64>(byteRate));
    // Bytes of one sample across the channels: 2 for mono, 4 for stereo.
    append16(bytes, static_cast<quint64>(channels) * 2);
    append16(bytes, 16); // bits per sample
    bytes.append("data", 4);
    append32(bytes, static_cast<quint64>(size));
    return bytes;
}

QByteArray wave(const QByteArray& audio, double rate, int channels)
{
    QByteArray bytes = waveHeader(audio.size(), rate, channels);
    bytes.reserve(bytes.size() + audio.size());
    bytes.append(audio);
    return bytes;
}

} // namespace veltrin
