/*
 * Shrinks a take's row cache to 128 rows once it has grown past that. compress() scores each pair
 * of channel and row by how clearly that channel speaks alone, adds bonuses that spread the slots
 * over the channels, takes the 128 best pairs and rebuilds the three parallel arrays from them.
 * The flat index channel * stride + row carries a pair through scoring, selection and final order,
 * so those steps must agree on the stride.
 */
#include "speech/SpeakerCache.hpp"

#include "speech/SpeakerFilter.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>

namespace veltrin {

namespace {

constexpr int channels = SpeakerFilter::channels;
constexpr int share = SpeakerCache::rows / channels - 1; // real rows per channel: 15
constexpr int positiveCount = share / 2; // 7
constexpr int strongCount = share * 3 / 4; // 11
constexpr int weakCount = share * 3 / 2; // 22
constexpr double recentBonus = 0.05;
constexpr double ln2 = 0.6931471805599453;
constexpr double infinity = std::numeric_limits<double>::infinity();

// Indices ordered by score, highest first; equal scores keep the lower index first.
void byScore(std::vector<int>& indices, const std::vector<double>& scores)
{
    std::ranges::stable_sort(indices, [&](int a, int b) { return scores[std::size_t(a)] > scores[std::size_t(b)]; });
}

} // namespace

void SpeakerCache::compress(std::span<const float> silence)
{
    assert(invariantsHold() && silence.size() == std::size_t(width));
    const int n = size();
    if (n <= rows)
        return;
    const int stride = n + 1; // the extra row n is the silence row
    // scores[channel * stride + row]
    std::vector<double> scores(std::size_t(channels * stride), -infinity);
    const auto score = [&](int channel, int row) -> double& { return scores[std::size_t(channel * stride + row)]; };
    const auto probability
        = [&](int row, int channel) { return double(probabilities[std::size_t(row * channels + channel)]); };

    for (int row = 0; row < n; ++row) {
        double quiet = 0;
        for (int channel = 0; channel < channels; ++channel)
            quiet += std::log(std::max(1 - probability(row, channel), 0.25));
        for (int channel = 0; channel < channels; ++channel) {
            const double p = probability(row, channel);
            // The channel's own silence term cancels out of quiet, which leaves ln(2 * p * silence
            // of the others), above 0 when p times that silence passes 0.5. A p of 0.9 with the
            // others at 0 scores about 0.59; two channels at 0.9 score about -0.80 each.
            if (p > 0.5)
                score(channel, row) = quiet + std::log(std::max(p, 0.25)) - std::log(std::max(1 - p, 0.25)) + ln2;
        }
    }
    for (int channel = 0; channel < channels; ++channel) {
        int positive = 0;
        for (int row = 0; row < n; ++row)
            positive += score(channel, row) > 0 ? 1 : 0;
        // With fewer than 7 clear rows a channel keeps its overlapped rows as candidates, or it
        // would have too little to choose from.
        if (positive < positiveCount)
            continue;
        for (int row = 0; row < n; ++row) {
            if (score(channel, row) <= 0 && probability(row, channel) > 0.5)
                score(channel, row) = -infinity;
        }
    }
    // Minus infinity absorbs this bonus and the boosts below, so an unusable pair stays unusable.
    for (int row = rows; row < n; ++row) {
        for (int channel = 0; channel < channels; ++channel)
            score(channel, row) += recentBonus;
    }
    // The 11 rows boosted first stay on top in the second pass, so they gain 3 ln 2 in all, while
    // ranks 12 to 22 gain ln 2.
    for (const auto& [count, boost] : { std::pair { strongCount, 2 * ln2 }, std::pair { weakCount, ln2 } }) {
        for (int channel = 0; channel < channels; ++channel) {
            std::vector<int> order(static_cast<std::size_t>(n));
            std::iota(order.begin(), order.end(), channel * stride);
            byScore(order, scores);
            for (int i = 0; i < std::min(count, n); ++i)
                scores[std::size_t(order[std::size_t(i)])] += boost;
        }
    }
    // Infinity secures one slot per channel for silence and leaves 120 of the 128 for real rows.
    for (int channel = 0; channel < channels; ++channel)
        score(channel, n) = infinity;

    std::vector<int> chosen(scores.size());
    std::iota(chosen.begin(), chosen.end(), 0);
    byScore(chosen, scores);
    chosen.resize(std::size_t(rows));
    const int sentinel = stride * channels;
    for (int& k : chosen) {
        if (scores[std::size_t(k)] == -infinity)
            k = sentinel;
    }
    // Ascending indices put each channel's rows in cache order with its silence row last, and the
    // sentinels at the very end. A row chosen for two channels appears twice.
    std::ranges::sort(chosen);

    std::vector<float> keptEmbeds;
    std::vector<float> keptProbabilities;
    std::vector<int> keptAt;
    keptEmbeds.reserve(std::size_t(rows * width));
    keptProbabilities.reserve(std::size_t(rows * channels));
    keptAt.reserve(std::size_t(rows));
    for (const int k : chosen) {
        const int row = k % stride;
        // The sentinel needs its own test, because its remainder is 0 and would pass for row 0.
        if (k == sentinel || row == n) {
            keptEmbeds.insert(keptEmbeds.end(), silence.begin(), silence.end());
            keptProbabilities.insert(keptProbabilities.end(), std::size_t(channels), 0.0f);
            keptAt.push_back(silent);
            continue;
        }
        const auto embed = embeds.begin() + std::ptrdiff_t(row) * width;
        keptEmbeds.insert(keptEmbeds.end(), embed, embed + width);
        const auto probability = probabilities.begin() + std::ptrdiff_t(row) * channels;
        keptProbabilities.insert(keptProbabilities.end(), probability, probability + channels);
        keptAt.push_back(at[std::size_t(row)]);
    }
    embeds = std::move(keptEmbeds);
    probabilities = std::move(keptProbabilities);
    at = std::move(keptAt);
    compressed = true;
    assert(invariantsHold());
}

bool SpeakerCache::invariantsHold() const
{
    const std::size_t cached = at.size();
    if (embeds.size() != cached * width || probabilities.size() != cached * channels)
        return false;
    if (fifo.size() != fifoAt.size() * width)
        return false;
    // Take rows 40, 41, 42 pass and 40, 42 fail; an empty or one-row FIFO passes.
    return std::ranges::adjacent_find(fifoAt, [](int a, int b) { return b != a + 1; }) == fifoAt.end();
}

} // namespace veltrin
