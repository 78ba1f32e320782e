/*
 * Reduces band arrays of any length to three group means and mixes the audio and mouth groups by
 * one common share. Values are clamped before they are averaged, so the means and the blend stay
 * within 0 and 1.
 */
#include "lipreading/ActivityBands.hpp"

#include <algorithm>

namespace veltrin::ActivityBands {

namespace {

double clamped(double value)
{
    // Written so that a NaN fails the test and counts as 0.
    return value > 0 ? std::min(value, 1.0) : 0;
}

} // namespace

Bands groups(std::span<const double> bands)
{
    const std::size_t n = bands.size();
    Bands result = silence;
    for (std::size_t group = 0; group < result.size(); ++group) {
        // Five bands split into positions 0, 1–2 and 3–4. With two bands the first group is empty
        // and keeps its silent value, which also avoids dividing by zero.
        const std::size_t begin = n * group / count;
        const std::size_t end = n * (group + 1) / count;
        if (begin == end)
            continue;
        double sum = 0;
        for (std::size_t position = begin; position < end; ++position)
            sum += clamped(bands[position]);
        result[group] = sum / double(end - begin);
    }
    return result;
}

Blend blend(std::span<const double> audio, std::span<const double> video)
{
    const Bands audioGroups = groups(audio);
    const Bands videoGroups = groups(video);
    const double a = 3 * *std::max_element(audioGroups.begin(), audioGroups.end());
    const double v = *std::max_element(videoGroups.begin(), videoGroups.end());
    // A loudest audio group of 0.2 gives a = 0.6; with v = 0.6 the share is 0.5. Testing v first
    // avoids 0 / 0 when both are silent.
    const double share = v > 0 ? a / (a + v) : 1;
    Blend result { silence, share };
    for (std::size_t band = 0; band < result.bands.size(); ++band)
        result.bands[band] = share * audioGroups[band] + (1 - share) * videoGroups[band];
    return result;
}

} // namespace veltrin::ActivityBands
