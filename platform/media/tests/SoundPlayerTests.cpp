#include "platform/media/SoundPlayer.hpp"

#include "tests/support/EventLoop.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <mutex>
#include <vector>

namespace veltrin::platform {
namespace {

QByteArray wavOf(const std::vector<qint16>& samples)
{
    QByteArray wav;
    auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav += "RIFF";
    put32(36 + 2 * quint32(samples.size()));
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    wav += "data";
    put32(2 * quint32(samples.size()));
    for (const qint16 s : samples)
        put16(quint16(s));
    return wav;
}

// An appsink that keeps every sample it gets, and counts the ends of stream.
struct Collected {
    std::mutex mutex;
    std::vector<qint16> samples;
    int flushes = 0;
    bool ended = false;
};

GstElement* collectingSink(Collected& collected)
{
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(sink, "caps", caps, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        auto& c = *static_cast<Collected*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const std::lock_guard lock(c.mutex);
            const auto* s = reinterpret_cast<const qint16*>(map.data);
            c.samples.insert(c.samples.end(), s, s + map.size / 2);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    callbacks.eos = [](GstAppSink*, gpointer data) {
        auto& c = *static_cast<Collected*>(data);
        const std::lock_guard lock(c.mutex);
        c.ended = true;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &collected, nullptr);
    return sink;
}

std::vector<qint16> tone(int count)
{
    std::vector<qint16> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = qint16(std::lround(12000 * std::sin(i * 0.05)) + (i % 7));
    return samples;
}

TEST(SoundPlayer, PlaysTheWavSampleForSample)
{
    Collected collected;
    const auto samples = tone(7872);
    SoundPlayer player(wavOf(samples), [&] { return collectingSink(collected); });
    ASSERT_TRUE(player.prepare());
    player.play();
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        return collected.ended;
    }));
    const std::lock_guard lock(collected.mutex);
    EXPECT_EQ(collected.samples, samples);
}

TEST(SoundPlayer, PlayingAgainRestartsFromTheFirstSample)
{
    Collected collected;
    const auto samples = tone(48000); // one second
    SoundPlayer player(wavOf(samples), [&] { return collectingSink(collected); });
    player.play();
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        return collected.samples.size() >= 4800;
    }));
    {
        const std::lock_guard lock(collected.mutex);
        collected.samples.clear();
    }
    player.play();
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        return collected.ended;
    }));
    const std::lock_guard lock(collected.mutex);
    ASSERT_GE(collected.samples.size(), samples.size());
    // After the restart the whole sound follows, from its first sample, once.
    const std::vector<qint16> tail(collected.samples.end() - qsizetype(samples.size()), collected.samples.end());
    EXPECT_EQ(tail, samples);
    EXPECT_LT(collected.samples.size(), samples.size() + 4800 + 1);
}

TEST(SoundPlayer, PlayingAfterTheEndStartsAgain)
{
    Collected collected;
    const auto samples = tone(960);
    SoundPlayer player(wavOf(samples), [&] { return collectingSink(collected); });
    for (int round = 0; round < 2; ++round) {
        {
            const std::lock_guard lock(collected.mutex);
            collected.samples.clear();
            collected.ended = false;
        }
        player.play();
        ASSERT_TRUE(testing::waitUntil([&] {
            const std::lock_guard lock(collected.mutex);
            return collected.ended;
        })) << "round "
            << round;
        const std::lock_guard lock(collected.mutex);
        EXPECT_EQ(collected.samples, samples) << "round " << round;
    }
}

TEST(SoundPlayer, AnUnreadableWavPlaysNothing)
{
    Collected collected;
    SoundPlayer player(QByteArrayLiteral("RIFF????not a wave"), [&] { return collectingSink(collected); });
    EXPECT_FALSE(player.prepare());
    player.play();
    EXPECT_FALSE(player.isValid());
}

} // namespace
} // namespace veltrin::platform
