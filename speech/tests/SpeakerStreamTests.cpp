/*
 * Feeds synthetic samples to SpeakerStream and checks when it calls the diarizer, what it keeps
 * and what settling returns. A row is 1280 samples. Each step takes 20 new rows plus 3 rows of
 * lookahead and sends them behind the cached and FIFO rows, so the row counts in `calls` reveal
 * how much context was held. The fixture's models record their calls and can be made to fail, and
 * settle() handles the rows that no step has taken yet.
 */
#include "speech/SpeakerStream.hpp"

#include "speech/Spectrum.hpp"
#include "speech/tests/SpeakerTesting.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace veltrin {
namespace {

using testing::take;
using testing::Voiced;

class SpeakerStreamTest : public ::testing::Test {
protected:
    SpeakerStreamTest()
    {
        // Each row must arrive as 512 values. The answer is computed by the same rule as the test
        // model's, without loading one.
        models.diarize = [this](std::span<const float> embeds, int rows) {
            EXPECT_EQ(embeds.size(), std::size_t(rows) * 512);
            calls.push_back(rows);
            return testing::diarize(embeds, rows);
        };
        models.embed = [this](std::span<const float> samples) -> std::optional<std::vector<float>> {
            embedded.push_back(samples.size());
            // The flag clears itself before throwing, so one embedding fails and the next one
            // works.
            if (failEmbedding) {
                failEmbedding = false;
                throw std::runtime_error("the embedder failed");
            }
            return std::vector { 1.0f, 0.0f };
        };
    }

    // Hears `samples` in buffers of 100 ms, checking the stream after each.
    void hear(const std::vector<float>& samples, std::size_t buffer = 1600)
    {
        for (std::size_t at = 0; at < samples.size(); at += buffer) {
            stream.hear(std::span(samples).subspan(at, std::min(buffer, samples.size() - at)), spectrum, models);
            // A failed ASSERT leaves this helper, not the test that called it. The bounds are
            // checked after each buffer because a limit passed in between could be hidden by a
            // later compression.
            ASSERT_TRUE(stream.invariantsHold());
            ASSERT_LE(stream.cache().size(), 128);
            ASSERT_LE(stream.cache().fifoSize(), 40);
        }
    }

    SpeakerFilter::Take settle() { return stream.settle(spectrum, models, std::nullopt).take; }

    // Channels above 0.5 in `row` of the settled take.
    static std::vector<int> speaking(const SpeakerFilter::Take& settled, int row)
    {
        std::vector<int> channels;
        for (int channel = 0; channel < 8; ++channel) {
            if (settled.probabilities[std::size_t(row)][std::size_t(channel)] > 0.5f)
                channels.push_back(channel);
        }
        return channels;
    }

    Spectrum spectrum;
    SpeakerTables tables = testing::speakerTables();
    // Built from `tables`, which therefore has to be declared before it.
    SpeakerStream stream { tables };
    SpeakerStream::Models models;
    std::vector<int> calls; // rows of each diarizer call
    std::vector<std::size_t> embedded; // samples of each embedding
    bool failEmbedding = false;
};

TEST_F(SpeakerStreamTest, anEmptyTakeSettlesOneRowOfPadding)
{
    const SpeakerFilter::Take settled = settle();
    EXPECT_EQ(calls, std::vector { 1 });
    ASSERT_EQ(settled.probabilities.size(), 1u);
    EXPECT_EQ(speaking(settled, 0), std::vector<int> {});
}

TEST_F(SpeakerStreamTest, aShortTakeIsDiarizedByTheTailCallAlone)
{
    hear(take(23, { { 2, 0, 23 } }), 1000);
    // Adds 95 samples to the 23 × 1280 = 29440 already heard, one short of the 29536 that complete
    // row 23.
    hear(std::vector<float>(29536 - 23 * 1280 - 1, 0.0f));
    EXPECT_TRUE(calls.empty()) << "29535 samples make 22 rows";
    const SpeakerFilter::Take settled = settle();
    // Nothing was diarized before settling, so this one call covers the 22 finished rows and those
    // completed by padding.
    ASSERT_EQ(calls, std::vector { 24 });
    EXPECT_EQ(settled.probabilities.size(), 25u) << "a row of zeros for the heard rows and one more";
    EXPECT_EQ(speaking(settled, 0), std::vector { 2 });
    EXPECT_EQ(speaking(settled, 22), std::vector { 2 });
    EXPECT_EQ(speaking(settled, 23), std::vector<int> {});
}

TEST_F(SpeakerStreamTest, theFirstStepComesWithRow23AndTheCacheFillsFromTheThird)
{
    hear(std::vector<float>(29535, 0.0f));
    EXPECT_TRUE(calls.empty());
    hear(std::vector<float>(1, 0.0f));
    // 20 rows of the chunk and 3 of lookahead. Only the 20 enter the FIFO; the other 3 are sent
    // again with the next chunk.
    EXPECT_EQ(calls, std::vector { 23 });
    EXPECT_EQ(stream.begun(), 20);
    EXPECT_EQ(stream.cache().fifoAt.front(), 0);
    EXPECT_EQ(stream.cache().size(), 0);

    // Another 20 rows allow exactly one more step: 20 FIFO rows + 23 = 43. The step after it sends
    // 40 + 23 = 63.
    hear(std::vector<float>(20 * 1280, 0.0f));
    EXPECT_EQ(calls, (std::vector { 23, 43 }));
    EXPECT_EQ(stream.cache().size(), 0);
    hear(std::vector<float>(20 * 1280, 0.0f));
    EXPECT_EQ(calls, (std::vector { 23, 43, 63 }));
    // The third step would leave 60 rows in the FIFO, so its oldest 20, rows 0 to 19, move to the
    // cache and rows 20 to 59 stay.
    EXPECT_EQ(stream.cache().size(), 20) << "the FIFO passed 40 rows";
    EXPECT_EQ(stream.cache().at.front(), 0);
    EXPECT_EQ(stream.cache().fifoAt.front(), 20);
    EXPECT_EQ(stream.cache().fifoAt.back(), 59);
}

TEST_F(SpeakerStreamTest, aLongTakeStaysBounded)
{
    // A minute of four voices taking turns, some overlapping.
    std::vector<float> samples;
    for (int turn = 0; turn < 15; ++turn) {
        const std::vector<float> part = take(50, { { turn % 4, 0, 40 }, { (turn + 1) % 4, 35, 50 } });
        samples.insert(samples.end(), part.begin(), part.end());
    }
    hear(samples);
    EXPECT_TRUE(stream.cache().compressed);
    const auto most = *std::max_element(calls.begin(), calls.end());
    // The largest step: a full cache of 128, a full FIFO of 40 and 23 new rows, 191 in all.
    EXPECT_EQ(most, 128 + 40 + 23);
    const SpeakerFilter::Take settled = settle();
    // The settling call may be longer than a step, but must fit 192, the longest input the test
    // model has a function for.
    EXPECT_LE(calls.back(), 192);
    // 15 turns of 50 rows are 750 rows, and settling adds one.
    EXPECT_EQ(settled.probabilities.size(), std::size_t(750 + 1));
    EXPECT_EQ(speaking(settled, 700), std::vector { 2 }); // turn 14, row 0: voice 14 % 4
    // Every voice spoke alone long enough to be embedded.
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_TRUE(settled.voices[std::size_t(channel)]) << "channel " << channel;
    EXPECT_FALSE(settled.voices[4]);
}

// Tries both sides of the limit: 37 solo rows give no voice, while 38 are embedded together as 38
// × 1280 samples.
TEST_F(SpeakerStreamTest, aChannelIsEmbeddedOnceItHas38SoloRows)
{
    for (const int rows : { 37, 38 }) {
        SpeakerStream fresh(tables);
        // The record is shared by both rounds, while the stream is new in each.
        embedded.clear();
        const std::vector<float> samples = take(100, { { 5, 0, rows } });
        fresh.hear(samples, spectrum, models);
        const SpeakerFilter::Take settled = fresh.settle(spectrum, models, std::nullopt).take;
        if (rows == 37) {
            EXPECT_TRUE(embedded.empty());
            EXPECT_FALSE(settled.voices[5]);
        } else {
            EXPECT_EQ(embedded, std::vector<std::size_t> { 38 * 1280 });
            ASSERT_TRUE(settled.voices[5]);
            EXPECT_EQ(settled.voices[5]->frames, 38);
            EXPECT_EQ(settled.voices[5]->vector, (std::vector { 1.0f, 0.0f }));
        }
    }
}

// By row 59 both channels have 30 solo rows. The fourth step brings each to 40, channel 1 with
// rows 60 to 69 and channel 0 with rows 70 to 79, so both are embedded in that step and the first
// attempt throws.
TEST_F(SpeakerStreamTest, aFailedEmbeddingDropsItsBatchAndFinishesTheStep)
{
    // Channels 0 and 1 both reach 38 solo rows in the fourth step (rows 60 to 79).
    failEmbedding = true;
    hear(take(110, { { 0, 0, 30 }, { 1, 30, 70 }, { 0, 70, 80 } }));
    EXPECT_EQ(embedded, (std::vector<std::size_t> { 40 * 1280, 40 * 1280 }));
    EXPECT_FALSE(stream.sums()[0]) << "the failed batch is dropped";
    ASSERT_TRUE(stream.sums()[1]) << "the other channel goes on";
    EXPECT_EQ(stream.sums()[1]->frames, 40);
    EXPECT_TRUE(stream.unread()[0].empty());
    // The chunk was not diarized twice: every row once in the cache and FIFO.
    std::vector<int> rows = stream.cache().at;
    rows.insert(rows.end(), stream.cache().fifoAt.begin(), stream.cache().fifoAt.end());
    EXPECT_EQ(std::set(rows.begin(), rows.end()).size(), rows.size());
    // Of 110 rows, five steps fit: the fifth needs rows up to 102, a sixth would need 123 rows.
    EXPECT_EQ(stream.begun(), 100);
}

TEST_F(SpeakerStreamTest, aFailedDiarizerCallIsTriedAgainWithTheNextBuffer)
{
    bool failing = true;
    const auto diarize = models.diarize;
    models.diarize = [&](std::span<const float> embeds, int rows) {
        if (failing)
            throw std::runtime_error("the diarizer failed");
        return diarize(embeds, rows);
    };
    // Enough for the first step from the 19th buffer on, so several buffers try and fail. The
    // error stays inside hear(), and no row is counted as begun.
    hear(std::vector<float>(40000, 0.0f));
    EXPECT_EQ(stream.begun(), 0);
    failing = false;
    hear(std::vector<float>(1600, 0.0f));
    // The retry takes the chunk from row 0. One step is all that fits, since the second would need
    // 55136 samples and 41600 were heard.
    EXPECT_EQ(stream.begun(), 20);
    EXPECT_EQ(stream.cache().fifoAt.front(), 0);
}

TEST_F(SpeakerStreamTest, samplesOfRowsAreCutToWhatWasHeard)
{
    hear(std::vector<float>(3000, 0.25f));
    // Row 0 is whole with 1280 samples. Row 2 starts at sample 2560 and is cut at 3000, which
    // leaves 440. Row 5 would start at 6400, past the end, and gives nothing.
    EXPECT_EQ(stream.samples({ 0, 2 }).size(), std::size_t(1280 + 440));
    EXPECT_TRUE(stream.samples({ 5 }).empty());
}

} // namespace
} // namespace veltrin
