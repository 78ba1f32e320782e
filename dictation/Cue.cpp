/*
 * Computes each cue's tone from its layers, encodes it as WAV bytes and keeps one player for each.
 * The data runs from layers() through samples() to wav(), and preload() feeds the result to the
 * players. play() only looks players up, so a cue makes no sound until preload() has run.
 */
#include "dictation/Cue.hpp"

#include "platform/core/Defaults.hpp"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin {

namespace cue {

// A layer that gives only a frequency is steady, starts at once and takes the default decay and
// gain. The second layers of lock and error start 0.06 s and 0.11 s later and overlap the first
// one's end.
std::vector<Layer> layers(Cue cue)
{
    switch (cue) {
    case Cue::start:
        return { { 262 } };
    case Cue::lock:
        return { { 262 }, { 392, std::nullopt, 0.06, 0.3, 0.06 } };
    case Cue::finish:
        return { { 196 } };
    case Cue::cancel:
        return { { 220, 150, 0.084, 0.24 } };
    case Cue::error:
        return { { 196 }, { 165, std::nullopt, 0.06, 0.3, 0.11 } };
    }
    return {};
}

std::vector<double> samples(Cue cue)
{
    const std::vector<Layer> tones = layers(cue);
    long long length = 0;
    // The buffer fits the layer that ends last: start needs 0.164 s, or 7872 samples, and lock
    // 0.224 s, or 10752.
    for (const Layer& layer : tones)
        length = std::max(length, std::llround((layer.decay + layer.delay + attack + tail) * rate));
    std::vector<double> buffer(std::size_t(length), 0.0);
    const double fadeSamples = fade * rate; // 96
    const double floor = 0.0001; // the envelope's rest level
    for (const Layer& layer : tones) {
        const long long s0 = std::llround(layer.delay * rate);
        // Offset and length are rounded separately, so the minimum keeps the layer inside the
        // buffer.
        const long long n = std::min(length - s0, std::llround((attack + layer.decay + tail) * rate));
        const double glide = attack + layer.decay;
        double phase = 0;
        for (long long j = 0; j < n; ++j) {
            const double t = double(j) / rate;
            // The rise is linear, then the level falls exponentially. After a full decay it is at
            // e^-3, about 5% of the peak, and the tail lets it sink further.
            const double e = t < attack ? (layer.gain - floor) * t / attack
                                        : (layer.gain - floor) * std::exp(-(t - attack) / (layer.decay / 3));
            const double amplitude = e + floor;
            // Stays 1 until fewer than 96 samples remain, then falls to 1/96 on the last one, so
            // the layer ends without a click.
            const double fadeOut = std::min(double(n - j) / fadeSamples, 1.0);
            buffer[std::size_t(s0 + j)] += fadeOut * std::sin(phase) * amplitude;
            double frequency = layer.frequency;
            if (layer.to)
                frequency = t < glide ? layer.frequency * std::pow(*layer.to / layer.frequency, t / glide) : *layer.to;
            // The phase is summed step by step because the frequency may change at each sample;
            // computing it from t alone would bend the glide. Cancel passes about 182 Hz halfway
            // from 220 to 150, the geometric mean.
            phase += frequency * 2 * std::numbers::pi / rate;
        }
    }
    // Two overlapping layers of gain 0.3 reach at most 0.6, so 0.48 after this, and the mix does
    // not clip.
    for (double& sample : buffer)
        sample *= volume;
    return buffer;
}

QByteArray wav(const std::vector<double>& samples)
{
    const quint32 count = quint32(samples.size());
    // The bytes start uninitialised, so the header fields and the sample loop together must fill
    // all of them.
    QByteArray data(44 + 2 * qsizetype(count), Qt::Uninitialized);
    char* out = data.data();
    auto text = [&](int at, const char* four) { std::copy(four, four + 4, out + at); };
    text(0, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 7872 samples give 15780 here in an array of
    // 15788.
    qToLittleEndian<quint32>(36 + 2 * count, out + 4);
    text(8, "WAVE");
    text(12, "fmt ");
    qToLittleEndian<quint32>(16, out + 16);
    qToLittleEndian<quint16>(1, out + 20); // PCM
    qToLittleEndian<quint16>(1, out + 22); // channels
    qToLittleEndian<quint32>(rate, out + 24);
    qToLittleEndian<quint32>(2 * rate, out + 28);
    qToLittleEndian<quint16>(2, out + 32);
    qToLittleEndian<quint16>(16, out + 34);
    text(36, "data");
    qToLittleEndian<quint32>(2 * count, out + 40);
    for (quint32 i = 0; i < count; ++i) {
        const double x = samples[i];
        // Full scale is 32767 both ways; below -1, and not a number, is -32767.
        const qint16 value = x >= -1 ? qint16(std::llround(std::min(x, 1.0) * 32767)) : qint16(-32767);
        qToLittleEndian<qint16>(value, out + 44 + 2 * i);
    }
    return data;
}

QByteArray wav(Cue cue)
{
    return wav(samples(cue));
}

bool isOn(const platform::Defaults& defaults)
{
    return defaults.boolean(key).value_or(on);
}

} // namespace cue

CueSounds::CueSounds(const platform::Defaults& defaults)
    : m_defaults(defaults)
{
}

CueSounds::CueSounds(platform::SoundPlayer::MakeSink makeSink, const platform::Defaults& defaults)
    : m_makeSink(std::move(makeSink))
    , m_defaults(defaults)
{
}

CueSounds::~CueSounds() = default;

void CueSounds::preload()
{
    // If the start player was dropped below, the others still count, so a later call does not try
    // it again.
    if (!m_players.empty())
        return;
    for (const Cue c : cue::allCases) {
        auto player = m_makeSink ? std::make_unique<platform::SoundPlayer>(cue::wav(c), m_makeSink)
                                 : std::make_unique<platform::SoundPlayer>(cue::wav(c));
        m_players.emplace(c, std::move(player));
    }
    // Only the start cue is readied ahead: it is the one that must sound at once.
    if (!m_players.at(Cue::start)->prepare())
        m_players.erase(Cue::start);
}

void CueSounds::play(Cue cue)
{
    if (!cue::isOn(m_defaults))
        return;
    const auto found = m_players.find(cue);
    if (found == m_players.end())
        return;
    found->second->play();
}

} // namespace veltrin
