/*
 * Plays generated tones through a sink that records what reaches it, then compares the recording
 * with the source sample by sample. The recording is shared with the playing side, so each access
 * takes its mutex, and the waits take it only inside their condition so that the sink can go on
 * between two looks. An end count above zero marks a sound that has played out.
 */
#include "platform/media/SoundPlayer.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/HearingSink.hpp"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <mutex>
#include <vector>

namespace veltrin::platform {
namespace {

using testing::Heard;
using testing::monoWav;

GstElement* collectingSink(Heard& heard)
{
    return testing::hearingSink(heard, true);
}

std::vector<qint16> tone(int count)
{
    std::vector<qint16> samples(count);
    // The sum stays at or below 12006, well within qint16.
    for (int i = 0; i < count; ++i)
        samples[i] = qint16(std::lround(12000 * std::sin(i * 0.05)) + (i % 7));
    return samples;
}

TEST(SoundPlayer, PlaysTheWavSampleForSample)
{
    Heard collected;
    const auto samples = tone(7872);
    SoundPlayer player(monoWav(samples), [&] { return collectingSink(collected); });
    ASSERT_TRUE(player.prepare());
    player.play();
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        return collected.ends > 0;
    }));
    // Declared after the player, so it is released before the player is destroyed and the sink can
    // still take the mutex meanwhile.
    const std::lock_guard lock(collected.mutex);
    EXPECT_EQ(collected.samples, samples);
}

TEST(SoundPlayer, PlayingAgainRestartsFromTheFirstSample)
{
    Heard collected;
    const auto samples = tone(48000); // one second
    SoundPlayer player(monoWav(samples), [&] { return collectingSink(collected); });
    // No prepare() here: play() has to work without it.
    player.play();
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        // A tenth of a second has been heard, so the second play() interrupts a sound that is
        // still running.
        return collected.samples.size() >= 4800;
    }));
    {
        const std::lock_guard lock(collected.mutex);
        // Samples of the first run can still arrive between this and the restart, which is why
        // only the tail is compared below.
        collected.samples.clear();
    }
    player.play();
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        return collected.ends > 0;
    }));
    const std::lock_guard lock(collected.mutex);
    ASSERT_GE(collected.samples.size(), samples.size());
    // After the restart the whole sound follows, from its first sample, once.
    const std::vector<qint16> tail(collected.samples.end() - qsizetype(samples.size()), collected.samples.end());
    EXPECT_EQ(tail, samples);
    // Up to 4800 leftover samples are tolerated. Another 48000, from a sound played twice, are
    // not.
    EXPECT_LT(collected.samples.size(), samples.size() + 4800 + 1);
}

TEST(SoundPlayer, PlayingAfterTheEndStartsAgain)
{
    Heard collected;
    const auto samples = tone(960);
    SoundPlayer player(monoWav(samples), [&] { return collectingSink(collected); });
    for (int round = 0; round < 2; ++round) {
        {
            const std::lock_guard lock(collected.mutex);
            collected.samples.clear();
            // Without this reset the second round would see the first round's end and stop waiting
            // at once.
            collected.ends = 0;
        }
        player.play();
        ASSERT_TRUE(testing::waitUntil([&] {
            const std::lock_guard lock(collected.mutex);
            return collected.ends > 0;
        })) << "round "
            << round;
        const std::lock_guard lock(collected.mutex);
        EXPECT_EQ(collected.samples, samples) << "round " << round;
    }
}

TEST(SoundPlayer, AnUnreadableWavPlaysNothing)
{
    Heard collected;
    SoundPlayer player(QByteArrayLiteral("RIFF????not a wave"), [&] { return collectingSink(collected); });
    EXPECT_FALSE(player.prepare());
    // play() after a failed prepare() must return quietly and leave the player invalid.
    player.play();
    EXPECT_FALSE(player.isValid());
}

} // namespace
} // namespace veltrin::platform
