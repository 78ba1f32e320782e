/*
 * Turns raw microphone bytes into display levels and keeps track of which buffers join up in time.
 * Band and volume measurements look at one buffer and hold no state; the caller carries the
 * smoothed values and the list of runs from one buffer to the next.
 */
#include "dictation/AudioFeed.hpp"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin::audioFeed {

namespace {

// (5000 / 120)^(1/11): twelve bands from 120 Hz to 5000 Hz.
constexpr double ratio = 1.4036328492994037;
constexpr double lowest = 753.9822368615503; // 2π × 120 Hz
constexpr int window = 512; // the newest samples measured

// `index` counts samples, not bytes, and the result lies in -1 ... just under 1.
double sample(const QByteArray& pcm, qsizetype index)
{
    return double(qFromLittleEndian<qint16>(pcm.constData() + 2 * index)) / 32768;
}

} // namespace

Bands rawBands(const QByteArray& pcm)
{
    Bands bands {};
    const qsizetype samples = pcm.size() / 2;
    if (samples <= 32)
        return bands;
    // At least 33 samples get this far, so the division by n - 1 below never meets zero. A buffer
    // of 1000 samples is measured from sample 488 on.
    const int n = int(std::min<qsizetype>(samples, window));
    const qsizetype first = samples - n;
    // One unit phasor per band, all twelve advanced together sample by
    // sample (real arithmetic: std::complex multiplies check for NaNs).
    std::array<double, bandCount> stepRe;
    std::array<double, bandCount> stepIm;
    std::array<double, bandCount> phasorRe;
    std::array<double, bandCount> phasorIm;
    std::array<double, bandCount> re {};
    std::array<double, bandCount> im {};
    double frequency = lowest;
    for (int k = 0; k < bandCount; ++k) {
        // `frequency` already contains the 2π, so dividing by the rate is enough: 753.98 / 24000
        // is about 0.0314 radians, one turn in 200 samples.
        const double omega = frequency / rate; // radians per sample
        stepRe[k] = std::cos(omega);
        stepIm[k] = std::sin(omega);
        phasorRe[k] = 1;
        phasorIm[k] = 0;
        frequency *= ratio;
    }
    // The Hann window's cosine, too, comes from a rotating phasor.
    const double hann = 2 * std::numbers::pi / (n - 1);
    const double hannRe = std::cos(hann);
    const double hannIm = std::sin(hann);
    double cosine = 1;
    double sine = 0;
    for (int i = 0; i < n; ++i) {
        const double w = sample(pcm, first + i) * (0.5 - 0.5 * cosine);
        // The new cosine waits in `turned` because the sine's update still needs the old one; the
        // band phasors below do the same.
        const double turned = cosine * hannRe - sine * hannIm;
        sine = cosine * hannIm + sine * hannRe;
        cosine = turned;
        for (int k = 0; k < bandCount; ++k) {
            re[k] += w * phasorRe[k];
            im[k] += w * phasorIm[k];
            const double turned = phasorRe[k] * stepRe[k] - phasorIm[k] * stepIm[k];
            phasorIm[k] = phasorRe[k] * stepIm[k] + phasorIm[k] * stepRe[k];
            phasorRe[k] = turned;
        }
    }
    double weight = 1;
    for (int k = 0; k < bandCount; ++k) {
        // Dividing by n keeps a short buffer comparable with a full window.
        const double m = std::sqrt(re[k] * re[k] + im[k] * im[k]) / n;
        const double v = weight * m * 280;
        // Squashes any magnitude into 0 ... 1 without a hard limit: v = 1 gives 0.5, v = 3 gives
        // 0.9.
        bands[k] = v * v / (v * v + 1);
        // Higher bands are boosted step by step; the twelfth is weighted about 60 times the first.
        weight *= 1.45;
    }
    return bands;
}

double volume(const QByteArray& pcm)
{
    const qsizetype count = pcm.size() / 2;
    if (count == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double s = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += s * s;
    }
    const double ms = sum / (double(count) * 1073741824.0); // 2^30
    // The floor keeps log10 away from zero on silence; it stands for -120 dB, which the clamp
    // below turns into 0.
    const double db = 10 * std::log10(std::max(ms, 1e-12));
    // -39 dB is halfway, 0.5, and squaring makes it 0.25, so quiet sound stays low.
    const double g = std::clamp((db + 54) / 30, 0.0, 1.0);
    return g * g;
}

double smooth(double value, double raw)
{
    const double a = value < raw ? 0.5 : 0.2;
    return value + (raw - value) * a;
}

void smooth(Bands& bands, const Bands& raw)
{
    for (int k = 0; k < bandCount; ++k)
        bands[k] = smooth(bands[k], raw[k]);
}

void extend(QList<Run>& runs, const platform::MediaTime& at, qint64 samples)
{
    if (!runs.isEmpty()) {
        Run& last = runs.last();
        // The end is reckoned from the run's start and its sample count, so small timing offsets
        // do not add up unnoticed. A run at 1.0 s with 2400 samples ends at 1.1 s: a buffer at
        // 1.1005 s joins it, one at 1.102 s starts a new run.
        const double end = last.at.seconds() + double(last.samples) / rate;
        if (std::abs(at.seconds() - end) < 0.001) {
            last.samples += samples;
            return;
        }
    }
    runs.append({ at, samples });
}

} // namespace veltrin::audioFeed
