/*
 * Checks the decisions that keep the owner's words and drop those of other speakers. They start
 * from rows of speaking probabilities per channel and, where there are any, voices: vectors with
 * the number of frames behind them. From these the filter picks the rows that represent a channel,
 * finds the channels that are the owner's by comparing voices with a stored profile, decides
 * whether a take may teach that profile, and judges each word by who speaks around it. Most tests
 * are tables whose cases lie just on either side of a limit.
 */
#include "speech/SpeakerFilter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrin {
namespace {

using Row = SpeakerFilter::Row;
using Probabilities = SpeakerFilter::Probabilities;
using Voice = SpeakerFilter::Voice;

// `count` rows in which `channels` speak (0.9) and the others stay quiet.
Probabilities rows(int count, std::initializer_list<int> channels)
{
    Row row {};
    for (const int channel : channels)
        row[std::size_t(channel)] = 0.9f;
    return Probabilities(std::size_t(count), row);
}

Probabilities operator+(Probabilities a, const Probabilities& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A unit vector at `angle` radians from (1, 0) in the plane of the first two axes.
std::vector<float> at(double angle)
{
    // The third component stays zero, so vectors have the same length as the three-part profiles
    // used below.
    return { float(std::cos(angle)), float(std::sin(angle)), 0.0f };
}

// The angle whose cosine is `cosine`.
std::vector<float> cosine(double cosine)
{
    // Its similarity to at(0), or to any longer vector in that direction, is the number asked for,
    // up to rounding.
    return at(std::acos(cosine));
}

TEST(SpeakerFilter, aloneNeedsExactlyOneChannelAboveAHalf)
{
    struct Case {
        Row row;
        std::optional<int> alone;
    };
    // Rows with fewer than eight values are filled up with zeros, so the channels left out are
    // quiet.
    const Case cases[] = {
        { { 0.6f, 0.6f }, std::nullopt },
        { { 0.6f, 0.4f }, 0 },
        { { 0, 0, 0, 0, 0, 0, 0, 0.51f }, 7 },
        { { 0.5f }, std::nullopt }, // exactly a half does not speak
        { {}, std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(SpeakerFilter::alone(test.row), test.alone);
}

TEST(SpeakerFilter, framesPreferSixSoloRowsOverAllActiveRows)
{
    struct Case {
        const char* name;
        Probabilities probabilities;
        std::vector<int> frames;
    };
    // A row is active when channel 0 speaks in it and solo when nobody else does. Five solo rows
    // are too few, so the first case falls back to all seven active ones, including rows 6 and 7,
    // where channel 1 speaks too. Five active rows are too few even for that.
    const Case cases[] = {
        { "5 solo of 7 active: the active rows", rows(5, { 0 }) + rows(1, { 1 }) + rows(2, { 0, 1 }),
            { 0, 1, 2, 3, 4, 6, 7 } },
        { "6 solo of 8 active: the solo rows", rows(6, { 0 }) + rows(2, { 0, 1 }), { 0, 1, 2, 3, 4, 5 } },
        { "7 solo rows", rows(1, {}) + rows(7, { 0 }), { 1, 2, 3, 4, 5, 6, 7 } },
        { "5 active rows: nothing", rows(5, { 0 }) + rows(3, { 1 }), {} },
    };
    for (const Case& test : cases)
        EXPECT_EQ(SpeakerFilter::frames(0, test.probabilities), test.frames) << test.name;
}

TEST(SpeakerFilter, missingNeedsTwoReadableChannels)
{
    // A channel is readable when it has enough rows or already has a voice. With only one such
    // channel there is nobody to tell apart, so no voice is asked for.
    SpeakerFilter::Take take { rows(6, { 3 }), {} };
    EXPECT_TRUE(SpeakerFilter::missing(take).empty()) << "one readable channel without a voice";

    take.probabilities = take.probabilities + rows(6, { 5 });
    EXPECT_EQ(SpeakerFilter::missing(take), (std::vector { 3, 5 }));

    take.voices[5] = Voice { { 1.0f }, 10 };
    take.voices[6] = Voice { { 1.0f }, 10 }; // readable through its voice alone, and not missing
    EXPECT_EQ(SpeakerFilter::missing(take), (std::vector { 3 }));
}

TEST(SpeakerFilter, unitScalesToLengthOne)
{
    // The length of (3, 4) is 5. A vector of length zero comes back unchanged instead of being
    // divided by zero.
    EXPECT_EQ(SpeakerFilter::unit(std::vector { 3.0f, 4.0f }), (std::vector { 0.6f, 0.8f }));
    EXPECT_TRUE(SpeakerFilter::unit(std::vector<float> {}).empty());
    EXPECT_EQ(SpeakerFilter::unit(std::vector { 0.0f, 0.0f }), (std::vector { 0.0f, 0.0f }));
}

TEST(SpeakerFilter, ownerNeedsAProfileOfEnoughFrames)
{
    // Only the profile varies: none, one of 249 frames and one of 250, which is the first that is
    // long enough to be compared.
    SpeakerFilter::Take take { rows(10, { 4 }), {} };
    take.voices[4] = Voice { cosine(0.1), 10 };
    EXPECT_TRUE(SpeakerFilter::owner(take, std::nullopt).empty());
    EXPECT_TRUE(SpeakerFilter::owner(take, Voice { at(0), 249 }).empty());
    // No minimum similarity for the best channel.
    EXPECT_EQ(SpeakerFilter::owner(take, Voice { at(0), 250 }), (std::vector { 4 }));
}

TEST(SpeakerFilter, ownerListsTheMostSimilarActiveChannelThenTheAlikeOnes)
{
    // Channel 2 is the most similar active channel; 0 (active) and 5 (never
    // speaking) are alike enough; 1 is active but unlike; 7 is more alike
    // than 2 but not active.
    SpeakerFilter::Take take { rows(3, { 0 }) + rows(3, { 1 }) + rows(3, { 2 }) + rows(2, { 7 }), {} };
    // The limit for further channels lies between 0.3, which is left out, and 0.4, which is taken.
    // Three rows are enough to make a channel active here, while the two of channel 7 are not, so
    // it can join the list but not lead it.
    take.voices[0] = Voice { cosine(0.5), 1 };
    take.voices[1] = Voice { cosine(0.3), 1 };
    take.voices[2] = Voice { cosine(0.9), 1 };
    take.voices[5] = Voice { cosine(0.4), 1 };
    take.voices[7] = Voice { cosine(0.95), 1 };
    // The profile has length 2, so its vector must be scaled before comparing: a bare product
    // would give channel 1 a value of 0.6 and let it in.
    const Voice profile { { 2.0f, 0.0f, 0.0f }, 300 };
    // The leading channel comes first and the others follow by channel number, not by similarity.
    EXPECT_EQ(SpeakerFilter::owner(take, profile), (std::vector { 2, 0, 5, 7 }));

    // Without a voice, channel 7 has nothing to compare and drops out.
    take.voices[7].reset();
    EXPECT_EQ(SpeakerFilter::owner(take, profile), (std::vector { 2, 0, 5 }));
}

TEST(SpeakerFilter, ownerTakesALoneSpeakerWithoutAVoice)
{
    const Voice profile { at(0), 300 };
    SpeakerFilter::Take take { rows(6, { 1 }), {} };
    // With a single speaker in the take there is no one to confuse with the owner, so no voice is
    // needed.
    EXPECT_EQ(SpeakerFilter::owner(take, profile), (std::vector { 1 }));

    take.probabilities = take.probabilities + rows(6, { 3 });
    EXPECT_TRUE(SpeakerFilter::owner(take, profile).empty()) << "two speakers and no voice";
}

TEST(SpeakerFilter, ownerPrefersTheLowerOfTwoEquallySimilarChannels)
{
    // Channel 6 speaks first, and both voices have a similarity of cos 0.2, about 0.98. Channel 3
    // still leads, so the tie goes by channel number and not by time.
    SpeakerFilter::Take take { rows(3, { 6 }) + rows(3, { 3 }), {} };
    take.voices[3] = Voice { at(0.2), 1 };
    take.voices[6] = Voice { at(-0.2), 1 };
    EXPECT_EQ(SpeakerFilter::owner(take, Voice { at(0), 300 }), (std::vector { 3, 6 }));
}

TEST(SpeakerFilter, teacherSpeaksTwoSecondsWhileOthersStayUnderHalfASecond)
{
    struct Case {
        const char* name;
        Probabilities probabilities;
        std::optional<int> teacher;
    };
    // 25 rows are two seconds, so a row lasts 0.08 s: six rows of another speaker are 0.48 s and
    // pass, seven are 0.56 s and don't. Rows where both speak count for both, which is how 19 + 6
    // rows reach 25 for channel 2.
    const Case cases[] = {
        { "24 rows", rows(24, { 2 }), std::nullopt },
        { "25 rows", rows(25, { 2 }), 2 },
        { "25 rows against 7", rows(25, { 2 }) + rows(7, { 4 }), std::nullopt },
        { "25 rows against 6", rows(25, { 2 }) + rows(6, { 4 }), 2 },
        { "25 rows against 6 overlapping", rows(19, { 2 }) + rows(6, { 2, 4 }), 2 },
        { "equal times: neither, since the other is long too", rows(25, { 1 }) + rows(25, { 0 }), std::nullopt },
        { "nobody", rows(30, {}), std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(SpeakerFilter::teacher({ test.probabilities, {} }), test.teacher) << test.name;
}

TEST(SpeakerFilter, addedWeightsByFramesOverTheShorterVector)
{
    // A voice is multiplied by its frames before it is added, so a profile holds a sum and not a
    // mean: (1, 2) over 3 frames becomes (3, 6).
    EXPECT_EQ(SpeakerFilter::added(Voice { { 1, 2 }, 3 }, std::nullopt), (Voice { { 3, 6 }, 3 }));
    // (1, 2) * 2 + (10, 10) = (12, 14) over 2 + 4 frames. The third component has no partner and
    // is left out.
    EXPECT_EQ(SpeakerFilter::added(Voice { { 1, 2, 5 }, 2 }, Voice { { 10, 10 }, 4 }), (Voice { { 12, 14 }, 6 }));
}

TEST(SpeakerFilter, taughtChecksOnlyAProfileOfEnoughFrames)
{
    struct Case {
        const char* name;
        std::optional<Voice> profile;
        Voice voice;
        std::optional<Voice> taught;
    };
    // These two lie just below and just above the similarity a long profile demands before it
    // accepts a voice.
    const std::vector<float> unlike = cosine(0.39);
    const std::vector<float> like = cosine(0.41);
    // No value means that the voice is refused and the profile must stay as it was. Below 250
    // frames even an unlike voice is added, because such a profile is too short to judge by. A
    // voice without a vector can't show any similarity and is refused by a long profile.
    const Case cases[] = {
        { "no profile", std::nullopt, { { 0.5f, 0.5f }, 40 }, Voice { { 20, 20 }, 40 } },
        { "under 250 frames, unlike", Voice { { 249, 0, 0 }, 249 }, { unlike, 1 },
            Voice { { 249 + unlike[0], unlike[1], 0 }, 250 } },
        { "300 frames, cosine 0.39", Voice { { 300, 0, 0 }, 300 }, { unlike, 50 }, std::nullopt },
        { "300 frames, cosine 0.41", Voice { { 300, 0, 0 }, 300 }, { like, 1 },
            Voice { { 300 + like[0], like[1], 0 }, 301 } },
        { "300 frames, no vector", Voice { { 300, 0, 0 }, 300 }, { {}, 5 }, std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(SpeakerFilter::taught(test.profile, test.voice), test.taught) << test.name;
}

TEST(SpeakerFilter, heldSmoothsOneChannelsCurve)
{
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        std::vector<bool> held;
    };
    // Speech starts at 0.3 and holds down to 0.1, both included. In the first case 0.35 starts a
    // run, 0.15 continues it and 0.05 ends it; two rows are too short, so the run is dropped, and
    // the later 0.2 can't start another. A gap is closed only between two stretches of speech,
    // which is why the quiet rows at an end stay quiet.
    const Case cases[] = {
        { "a blip of two rows", { 0.2f, 0.35f, 0.15f, 0.05f, 0.2f, 0.05f, 0.05f, 0.05f },
            { false, false, false, false, false, false, false, false } },
        { "a gap of one row", { 0.4f, 0.4f, 0.4f, 0, 0.4f, 0.4f, 0.4f }, std::vector<bool>(7, true) },
        { "a gap of three rows stays", { 0.4f, 0.4f, 0.4f, 0, 0, 0, 0.4f, 0.4f, 0.4f },
            { true, true, true, false, false, false, true, true, true } },
        { "hysteresis holds down to 0.1", { 0.3f, 0.1f, 0.1f, 0.09f }, { true, true, true, false } },
        { "an end gap stays and the first row needs 0.3", { 0.29f, 0.5f, 0.5f, 0.5f, 0, 0 },
            { false, true, true, true, false, false } },
        { "a blip at the end is dropped", { 0.5f, 0.5f, 0.5f, 0, 0, 0, 0.5f },
            { true, true, true, false, false, false, false } },
        { "empty", {}, {} },
    };
    for (const Case& test : cases)
        EXPECT_EQ(SpeakerFilter::held(test.probabilities), test.held) << test.name;
}

// A take of `count` rows in which channel 0 (the owner) speaks over
// `owner` and channel 1 over `other`, as [first, end) row ranges.
SpeakerFilter::Decision decision(int count, std::pair<int, int> owner, std::pair<int, int> other)
{
    // The rows start out all zero, so an empty range such as { 0, 0 } leaves that channel silent
    // for the whole take.
    SpeakerFilter::Decision result { Probabilities(std::size_t(count)), { 0 } };
    for (int row = owner.first; row < owner.second; ++row)
        result.probabilities[std::size_t(row)][0] = 0.9f;
    for (int row = other.first; row < other.second; ++row)
        result.probabilities[std::size_t(row)][1] = 0.9f;
    return result;
}

// Turns row numbers into the positions of a word's first and last token, at SpeakerFilter::frame
// units to the row.
SpeakerFilter::Span word(int firstRow, int lastRow)
{
    return { qint64(firstRow) * SpeakerFilter::frame, qint64(lastRow) * SpeakerFilter::frame };
}

TEST(SpeakerFilter, keptDropsWordsWhileSomeoneElseHoldsTheFloor)
{
    struct Case {
        const char* name;
        SpeakerFilter::Decision decision;
        std::vector<SpeakerFilter::Span> words;
        std::vector<bool> kept;
    };
    // A word goes only if another channel holds its window and the owner doesn't; speaking
    // together keeps it. In the fourth case the token itself is at row 8, where the owner still
    // speaks, but judging begins at row 9, which belongs to channel 1. Windows that reach outside
    // the take are moved to its nearest rows: word(40, 41) in a take of 12 is judged on row 11,
    // and the negative ones on the first rows, where only channel 1 speaks.
    const Case cases[] = {
        { "only the owner speaks", decision(30, { 0, 30 }, { 0, 0 }), { word(2, 4), word(20, 25) }, { true, true } },
        { "another speaks alone", decision(30, { 0, 10 }, { 15, 30 }), { word(2, 4), word(18, 22) }, { true, false } },
        { "both speak", decision(30, { 10, 30 }, { 10, 30 }), { word(15, 16) }, { true } },
        // The window starts a row after the first token: rows 10 and 11 are outside it.
        { "the window starts after the first token", decision(30, { 0, 9 }, { 9, 30 }), { word(8, 8) }, { false } },
        { "a window past the last row", decision(12, { 0, 0 }, { 6, 12 }), { word(10, 30) }, { false } },
        { "a word after the last row is judged on it", decision(12, { 0, 6 }, { 6, 12 }), { word(40, 41) }, { false } },
        { "a word after the last row, the owner there", decision(12, { 6, 12 }, { 0, 6 }), { word(40, 41) }, { true } },
        // A first token at or before -2560 would give a negative row without the rule.
        { "lo at -2560", decision(12, { 4, 12 }, { 0, 4 }), { { -2560, 0 } }, { false } },
        { "lo far before the take", decision(12, { 4, 12 }, { 0, 4 }), { { -100000, -99000 } }, { false } },
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.decision.kept(test.words), test.kept) << test.name;
}

TEST(SpeakerFilter, keptKeepsEveryWordWithoutAnOwnerOrRows)
{
    const std::vector words { word(0, 1), word(2, 3) };
    // Channel 1 speaks in every row, so these words would be dropped if channel 0 were still the
    // owner.
    SpeakerFilter::Decision noOwner = decision(10, { 0, 0 }, { 0, 10 });
    noOwner.owner.clear();
    EXPECT_EQ(noOwner.kept(words), (std::vector { true, true }));
    // With no rows there is nothing to judge a word by, so it stays.
    EXPECT_EQ((SpeakerFilter::Decision { {}, { 0 } }.kept(words)), (std::vector { true, true }));
}

TEST(SpeakerFilter, aVoiceIsStoredAsJson)
{
    // The vector must come back exactly equal, even a value as small as 1e-7, so the stored text
    // needs enough digits for a float.
    const Voice voice { { 0.25f, -1.5f, 1e-7f }, 312 };
    EXPECT_EQ(Voice::decoded(voice.encoded()), voice);
    // Whole numbers are accepted as vector entries, and the order of the keys is free.
    EXPECT_EQ(Voice::decoded(R"({"frames": 3, "vector": [1, 0.5]})"), (Voice { { 1.0f, 0.5f }, 3 }));
    // Text that is no object, a missing vector, a frame count that is negative or not whole, and
    // an entry that is no number all give no voice; nothing is thrown and no partly filled voice
    // comes back.
    for (const char* unreadable : { "", "[]", "bplist00", R"({"frames": 3})", R"({"frames": 3.5, "vector": []})",
             R"({"frames": -1, "vector": []})", R"({"frames": 1, "vector": ["x"]})" })
        EXPECT_EQ(Voice::decoded(unreadable), std::nullopt) << unreadable;
}

} // namespace
} // namespace veltrin
