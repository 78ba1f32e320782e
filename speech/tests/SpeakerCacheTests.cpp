/*
 * Checks how a speaker cache of more than 128 rows is compressed to 128. The cache helper marks
 * each row with its own number, so that after compress the takeRows helper can tell where a kept
 * row came from and whether its embeds, probabilities and position still belong together. Small
 * hand-made caches pin down single rules, and random ones are compared with referenceSelection, a
 * slow and direct version of the same choice.
 */
#include "speech/SpeakerCache.hpp"

#include "speech/SpeakerFilter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace veltrin {
namespace {

constexpr int width = SpeakerCache::width;
constexpr int channels = SpeakerFilter::channels;
// Negative, so it can't equal the embed value of a real row, which is its row number from 0 up.
constexpr float silenceValue = -7.0f;

const std::vector<float> silence(width, silenceValue);

// A cache of one row per probability row; row r's embed values are all r.
SpeakerCache cache(const std::vector<SpeakerFilter::Row>& rows)
{
    SpeakerCache result;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        result.embeds.insert(result.embeds.end(), width, float(row));
        result.probabilities.insert(result.probabilities.end(), rows[row].begin(), rows[row].end());
        // The offset keeps a row's stored position different from its index, so mixing up the two
        // fails the check in takeRows.
        result.at.push_back(int(row) + 1000);
    }
    return result;
}

SpeakerFilter::Row speaking(std::initializer_list<int> them, float p = 0.9f)
{
    SpeakerFilter::Row row {};
    for (const int channel : them)
        row[std::size_t(channel)] = p;
    return row;
}

// Each cache row's take row, with the silence rows as -1: what the embeds and
// probabilities must agree with.
std::vector<int> takeRows(const SpeakerCache& compressed)
{
    std::vector<int> rows;
    for (int row = 0; row < compressed.size(); ++row) {
        const float embed = compressed.embeds[std::size_t(row * width)];
        const bool silent = embed == silenceValue;
        // Silence must show in the embeds and in the position alike; a row marked in only one of
        // them has come apart.
        EXPECT_EQ(silent, compressed.at[std::size_t(row)] == SpeakerCache::silent) << "row " << row;
        if (silent) {
            for (int channel = 0; channel < channels; ++channel)
                EXPECT_EQ(compressed.probabilities[std::size_t(row * channels + channel)], 0.0f);
        } else {
            EXPECT_EQ(compressed.at[std::size_t(row)], int(embed) + 1000) << "row " << row;
        }
        rows.push_back(silent ? -1 : int(embed));
    }
    return rows;
}

std::vector<int> range(int from, int to)
{
    std::vector<int> result;
    for (int i = from; i < to; ++i)
        result.push_back(i);
    return result;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SpeakerCache, keepsACacheOf128Rows)
{
    // 128 rows are the limit itself, so compress leaves the cache as it is and doesn't mark it
    // compressed.
    SpeakerCache small = cache(std::vector(128, speaking({ 0 })));
    const SpeakerCache before = small;
    small.compress(silence);
    EXPECT_EQ(small.at, before.at);
    EXPECT_FALSE(small.compressed);
}

TEST(SpeakerCache, equalScoresKeepTheLowerRowsAndRecentRowsGainALittle)
{
    // Channel 0 speaks alike in all 129 rows. Row 128 is recent and leads;
    // 119 more rows fill channel 0's share after the eight silence rows.
    SpeakerCache full = cache(std::vector(129, speaking({ 0 })));
    full.compress(silence);
    EXPECT_TRUE(full.compressed);
    EXPECT_EQ(full.size(), SpeakerCache::rows);
    // Every row scores ln 0.9 + ln 2, about 0.59, on channel 0, and row 128 gains 0.05. Eight
    // silence rows leave 120 places: row 128 and, by the tie rule, rows 0 to 118. The result is in
    // row order, so 128 comes after 118 although it scores highest.
    EXPECT_EQ(takeRows(full), range(0, 119) + std::vector { 128 } + std::vector(8, -1));
    EXPECT_TRUE(full.invariantsHold());
}

TEST(SpeakerCache, givesEveryChannelOneSilenceRowAndRowsToChannelsThatSpeak)
{
    // Row 5 is heard on channels 2 and 3, and is kept once for each; the
    // other channels never speak and get their silence row alone; the unused
    // selections are silence rows at the end.
    std::vector rows(140, speaking({}));
    rows[5] = speaking({ 2, 3 });
    SpeakerCache full = cache(rows);
    full.compress(silence);
    // The selection runs channel by channel, with each channel's silence row after its own rows:
    // -1 and -1 for channels 0 and 1, then 5 and -1 for channel 2 and again for channel 3, then
    // four times -1. Those ten rows and 118 fillers make 128.
    EXPECT_EQ(takeRows(full), (std::vector { -1, -1, 5, -1, 5, -1, -1, -1, -1, -1 }) + std::vector(118, -1));
    EXPECT_EQ(full.probabilities[2 * channels + 2], 0.9f);
    EXPECT_EQ(full.probabilities[4 * channels + 3], 0.9f);
}

TEST(SpeakerCache, sevenPositiveRowsDropAChannelsWeakRows)
{
    // Channel 0 speaks alone in `solo` rows (positive scores) and together
    // with channel 1 in rows 100 to 102 (scores below 0).
    for (const int solo : { 6, 7 }) {
        std::vector rows(130, speaking({}));
        for (int row = 0; row < solo; ++row)
            rows[std::size_t(row)] = speaking({ 0 });
        for (int row = 100; row < 103; ++row)
            rows[std::size_t(row)] = speaking({ 0, 1 });
        SpeakerCache full = cache(rows);
        full.compress(silence);
        const std::vector<int> kept = takeRows(full);
        // Channel 0 comes first and its silence row ends its share, so everything before the first
        // -1 was chosen for channel 0.
        const std::vector<int> channel0(kept.begin(), std::find(kept.begin(), kept.end(), -1));
        EXPECT_EQ(channel0, solo == 7 ? range(0, 7) : range(0, 6) + range(100, 103)) << solo << " solo rows";
    }
}

// A plain transcription of the compression, to compare with.
std::vector<int> referenceSelection(const std::vector<SpeakerFilter::Row>& rows)
{
    const int n = int(rows.size());
    const double inf = std::numeric_limits<double>::infinity();
    // The extra slot at index n stands for the channel's silence row. Minus infinity marks a row
    // that can't be chosen, and adding a finite boost later doesn't change that.
    std::vector<std::vector<double>> score(channels, std::vector<double>(std::size_t(n) + 1, -inf));
    for (int r = 0; r < n; ++r) {
        // Sums the logarithms of every channel being quiet. The floor of 0.25 keeps a certain
        // speaker, p = 1, from giving log 0.
        double sum = 0;
        for (const float p : rows[std::size_t(r)])
            sum += std::log(std::max(1.0 - p, 0.25));
        for (int c = 0; c < channels; ++c) {
            const double p = rows[std::size_t(r)][std::size_t(c)];
            // Replaces this channel's quiet term in the sum by its speaking term. A lone speaker
            // at 0.9 scores ln 0.9 + ln 2, about 0.59; a second speaker at 0.9 adds ln 0.25 and
            // brings it to about -0.80.
            if (p > 0.5)
                score[std::size_t(c)][std::size_t(r)]
                    = sum + std::log(std::max(p, 0.25)) - std::log(std::max(1.0 - p, 0.25)) + std::log(2.0);
        }
    }
    for (auto& column : score) {
        // Counted before the recent rows gain their 0.05, so that gain can't make a row count as
        // positive. The silence slot at the end is left out.
        const auto positive = std::count_if(column.begin(), column.end() - 1, [](double s) { return s > 0; });
        for (int r = 0; r < n && positive >= 7; ++r) {
            if (column[std::size_t(r)] <= 0)
                column[std::size_t(r)] = -inf;
        }
        for (int r = 128; r < n; ++r)
            column[std::size_t(r)] += 0.05;
    }
    // The 11 best rows of a channel gain 2 ln 2 and then, still leading, another ln 2, about 2.08
    // together; the next 11 gain 0.69. This lets a channel's best rows compete with those of a
    // channel that speaks more.
    for (const auto& [count, boost] : { std::pair { 11, 2 * std::log(2.0) }, std::pair { 22, std::log(2.0) } }) {
        for (auto& column : score) {
            // Negated scores sort the highest first, and equal scores fall back to the lower row.
            std::vector<std::pair<double, int>> order;
            for (int r = 0; r < n; ++r)
                order.emplace_back(-column[std::size_t(r)], r);
            std::sort(order.begin(), order.end());
            for (int i = 0; i < count; ++i)
                column[std::size_t(order[std::size_t(i)].second)] += boost;
        }
    }
    std::vector<std::pair<double, int>> all;
    for (int c = 0; c < channels; ++c) {
        // Set after the boosts, infinity makes each channel's silence row certain to be chosen.
        score[std::size_t(c)][std::size_t(n)] = inf;
        for (int r = 0; r <= n; ++r)
            all.emplace_back(-score[std::size_t(c)][std::size_t(r)], c * (n + 1) + r);
    }
    std::sort(all.begin(), all.end());
    std::vector<int> chosen;
    // A choice without a finite score gets a key above every real one, so the next sort moves it
    // to the end. With n = 130 and 8 channels that key is 131 * 8 = 1048.
    for (int i = 0; i < 128; ++i)
        chosen.push_back(all[std::size_t(i)].first == inf ? (n + 1) * channels : all[std::size_t(i)].second);
    std::sort(chosen.begin(), chosen.end());
    std::vector<int> result;
    // Undoes the key: with n = 130, key 262 is row 0 of channel 2, and key 130 is the silence slot
    // of channel 0.
    for (const int k : chosen)
        result.push_back(k == (n + 1) * channels || k % (n + 1) == n ? -1 : k % (n + 1));
    return result;
}

TEST(SpeakerCache, agreesWithAPlainTranscriptionOnRandomCaches)
{
    std::mt19937 random(15);
    // Every length is above 128, so each round really compresses.
    std::uniform_int_distribution<int> length(129, 148);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 200; ++round) {
        std::vector<SpeakerFilter::Row> rows(std::size_t(length(random)));
        for (SpeakerFilter::Row& row : rows) {
            for (float& p : row) {
                // Quiet, certain, coarse (many equal scores) or anywhere.
                switch (kind(random)) {
                case 0:
                    p = 0;
                    break;
                case 1:
                    p = 1;
                    break;
                case 2:
                    // Rounds to quarters, which gives many ties and also exactly 0.5, a value that
                    // doesn't count as speaking.
                    p = std::round(uniform(random) * 4) / 4;
                    break;
                default:
                    p = uniform(random);
                }
            }
        }
        SpeakerCache full = cache(rows);
        full.compress(silence);
        ASSERT_EQ(takeRows(full), referenceSelection(rows)) << "round " << round;
        ASSERT_TRUE(full.invariantsHold());
    }
}

} // namespace
} // namespace veltrin
