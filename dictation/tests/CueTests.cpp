/*
 * Checks the sound cues at three levels: the computed samples, the WAV bytes made from them, and
 * what a CueSounds plays. The first two come from plain functions and are compared with lengths,
 * frequencies and formulas worked out beforehand. The fixture gives CueSounds sinks that record
 * into one shared, mutex-guarded Played, and its tests wait for the count of ends before they
 * compare what was recorded. Players come from preload(), so a test that wants sound calls it
 * before play().
 */
#include "dictation/Cue.hpp"

#include "platform/core/Defaults.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/HearingSink.hpp"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace veltrin {
namespace {

TEST(Cue, LengthsFollowTheLongestLayer)
{
    // At 48 samples a millisecond these last 164, 224, 164, 188 and 274 ms. A cue with two notes
    // is longer by the second note's start: 7872 + 2880 = 10752 for lock, 7872 + 5280 = 13152 for
    // error.
    const std::pair<Cue, std::size_t> lengths[] = { { Cue::start, 7872 }, { Cue::lock, 10752 }, { Cue::finish, 7872 },
        { Cue::cancel, 9024 }, { Cue::error, 13152 } };
    std::size_t total = 0;
    for (const auto& [c, length] : lengths) {
        EXPECT_EQ(cue::samples(c).size(), length) << int(c);
        EXPECT_EQ(cue::wav(c).size(), qsizetype(44 + 2 * length)) << int(c);
        EXPECT_EQ(cue::samples(c).front(), 0.0) << "a cue begins at the sine's phase 0";
        total += length;
    }
    EXPECT_EQ(total, 48672u);
}

TEST(Cue, SecondNotesBeginAfterTheFirst)
{
    // lock's first note is start's, error's is finish's; the second note adds
    // nothing at its own first sample (sine of 0), so the sums part one later.
    const std::tuple<Cue, Cue, std::size_t> cases[]
        = { { Cue::lock, Cue::start, 2880 }, { Cue::error, Cue::finish, 5280 } };
    for (const auto& [twoNotes, oneNote, second] : cases) {
        const auto both = cue::samples(twoNotes);
        const auto first = cue::samples(oneNote);
        // Both comparisons end well before sample 7776, where the fade of the one-note cue begins,
        // so only the second note can part the sums.
        for (std::size_t i = 0; i <= second; ++i)
            ASSERT_EQ(both[i], first[i]) << "sample " << i;
        EXPECT_NE(both[second + 1], first[second + 1]);
    }
}

// The frequency between two samples, from the sine's zero crossings.
double frequency(const std::vector<double>& s, std::size_t from, std::size_t to)
{
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to; ++i) {
        // Zero counts as positive, so one of the two samples is below zero and the divisor cannot
        // be 0. From 0.3 to -0.1 the line crosses 0.3 / 0.4 = 0.75 of the way.
        if ((s[i - 1] < 0) != (s[i] < 0))
            crossings.push_back(double(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    }
    // Crossings come twice a period, so three of them 100 samples apart span one period of 200
    // samples, 240 Hz. The stretch must hold at least two crossings.
    return (crossings.size() - 1) / 2.0 / ((crossings.back() - crossings.front()) / cue::rate);
}

TEST(Cue, CancelGlidesDownAndThenHolds)
{
    const auto s = cue::samples(Cue::cancel);
    EXPECT_NEAR(frequency(s, 0, 480), 215, 2); // the first 10 ms glide from 220 Hz to 211 Hz
    EXPECT_NEAR(frequency(s, 4224, 8900), 150, 0.5); // after 88 ms
    // The pitch falls by equal ratios in equal times over 4224 samples (88 ms). Sample 2200 is the
    // middle of this stretch, where it is about 180 Hz.
    EXPECT_NEAR(frequency(s, 2000, 2400), 220 * std::pow(150.0 / 220, 2200.0 / 4224), 1.5);
}

TEST(Cue, SteadyTonesMatchTheirClosedFormUpToTheFade)
{
    // Envelope and phase written out: the amplitude rises for 4 ms and decays
    // with a time constant of 20 ms; the last 96 samples fade out linearly.
    for (const auto& [c, hz] : { std::pair { Cue::start, 262.0 }, std::pair { Cue::finish, 196.0 } }) {
        const auto s = cue::samples(c);
        const auto n = static_cast<long long>(s.size());
        // The points sit on both sides of each change: 192 samples are 4 ms, the end of the rise,
        // and the fade factor is 1 at n - 97 and n - 96, 0.5 at n - 48 and 1/96 at n - 1.
        for (const long long j : { 1LL, 100LL, 191LL, 192LL, 2000LL, n - 97, n - 96, n - 48, n - 1 }) {
            const double t = double(j) / cue::rate;
            const double amplitude
                = t < 0.004 ? 0.2999 * t / 0.004 + 0.0001 : 0.2999 * std::exp(-(t - 0.004) / 0.02) + 0.0001;
            const double fade = std::min(double(n - j) / 96, 1.0);
            const double expected
                = 0.8 * fade * amplitude * std::sin(double(j) * 2 * std::numbers::pi * hz / cue::rate);
            EXPECT_NEAR(s[std::size_t(j)], expected, 1e-9) << "sample " << j;
        }
    }
}

TEST(Cue, WavHeaderAndSamples)
{
    const QByteArray wav = cue::wav(Cue::start);
    const QByteArray expectedHeader = QByteArray::fromHex("52494646" // RIFF
                                                          "A43D0000" // 36 + 2 × 7872
                                                          "57415645666D7420" // WAVEfmt
                                                          "10000000"
                                                          "0100"
                                                          "0100"
                                                          "80BB0000"
                                                          "00770100"
                                                          "0200"
                                                          "1000"
                                                          "64617461" // data
                                                          "803D0000"); // 2 × 7872
    EXPECT_EQ(wav.left(44), expectedHeader);
    const auto s = cue::samples(Cue::start);
    for (std::size_t i = 0; i < s.size(); i += 97)
        ASSERT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i), qint16(std::llround(s[i] * 32767)));

    // Values are held to -1..1 and halves round away from zero, so the lowest sample is -32767,
    // not -32768. A NaN has no defined conversion to an integer and has to come out as that lowest
    // value.
    const QByteArray edges = cue::wav({ 1.5, 1.0, 0.5 / 32767, -0.5 / 32767, -1.0, -1.0001, std::nan("") });
    const qint16 expected[] = { 32767, 32767, 1, -1, -32767, -32767, -32767 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(edges.constData() + 44 + 2 * i), expected[i]) << i;
}

// What the players of a CueSounds play into.
using Played = testing::Heard;

// The expected samples are taken from the WAV bytes, so they carry the same rounding as what is
// played.
std::vector<qint16> pcm(Cue c)
{
    const QByteArray wav = cue::wav(c);
    std::vector<qint16> samples((wav.size() - 44) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
    return samples;
}

class CueSoundsTest : public ::testing::Test {
protected:
    bool waitForEnds(int ends)
    {
        return testing::waitUntil([&] {
            const std::lock_guard lock(played.mutex);
            return played.ends >= ends;
        });
    }

    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    Played played;
    bool realTime = false; // the sinks play at the clock's pace
    // Declared last and so destroyed first, while the record and the settings still exist. The
    // lambda reads realTime when a sink is made, so a test sets it before preload().
    CueSounds sounds { [this] { return testing::hearingSink(played, realTime); }, defaults };
};

TEST_F(CueSoundsTest, PlaysEachCueSampleForSample)
{
    sounds.preload();
    for (const Cue c : cue::allCases) {
        {
            // waitForEnds takes this mutex itself, so the lock must be gone before the wait.
            const std::lock_guard lock(played.mutex);
            played.samples.clear();
        }
        const int ends = played.ends;
        sounds.play(c);
        ASSERT_TRUE(waitForEnds(ends + 1)) << int(c);
        const std::lock_guard lock(played.mutex);
        EXPECT_EQ(played.samples, pcm(c)) << int(c);
    }
    sounds.preload();
    EXPECT_EQ(played.sinks, 5) << "a second preload makes no players";
}

TEST_F(CueSoundsTest, PlayingACueAgainRestartsIt)
{
    realTime = true; // 274 ms: the second play comes while the first still sounds
    sounds.preload();
    sounds.play(Cue::error);
    sounds.play(Cue::error);
    ASSERT_TRUE(waitForEnds(1));
    testing::drainEvents();
    const std::lock_guard lock(played.mutex);
    const auto whole = pcm(Cue::error);
    // The backward comparison below walks whole.size() recorded samples, so there must be at least
    // that many.
    ASSERT_GE(played.samples.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.rbegin(), whole.rend(), played.samples.rbegin())) << "the cue ends with a whole copy";
    EXPECT_LT(played.samples.size(), 2 * whole.size()) << "no two copies";
}

TEST_F(CueSoundsTest, TheSettingSilencesCuesOnlyWhenStoredFalse)
{
    sounds.preload();
    // Only a stored boolean false silences; a text and the number 0 leave the cues on. Four of the
    // five cases sound, so the count ends at 4.
    const std::pair<QVariant, bool> cases[] = { { QVariant(), true }, { false, false }, { QStringLiteral("no"), true },
        { qint64(0), true }, { true, true } };
    int ends = 0;
    for (const auto& [stored, sounds_] : cases) {
        if (stored.isValid()) {
            ASSERT_TRUE(defaults.set(cue::key, stored));
        }
        EXPECT_EQ(cue::isOn(defaults), sounds_) << stored.toString().toStdString();
        sounds.play(Cue::finish);
        if (sounds_) {
            ASSERT_TRUE(waitForEnds(++ends));
        }
    }
    testing::drainEvents();
    EXPECT_EQ(played.ends, ends);
}

TEST_F(CueSoundsTest, WithoutPreloadNothingSounds)
{
    sounds.play(Cue::start);
    testing::drainEvents();
    EXPECT_EQ(played.sinks, 0);
}

} // namespace
} // namespace veltrin
