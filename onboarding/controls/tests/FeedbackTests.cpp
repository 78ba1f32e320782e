// The flow's feedback: a tap reaches the haptics once per click, and the
// success sound is the sound theme's file played to the end, or nothing at
// all when the theme has none.

#include "onboarding/controls/Feedback.hpp"

#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"
#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>

namespace veltrin {
namespace {

QByteArray wavOf(int count)
{
    QByteArray wav;
    const auto put = [&](quint32 v, int bytes) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, bytes);
    };
    wav += "RIFF";
    put(36 + 2 * count, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(48000, 4);
    put(96000, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(2 * count, 4);
    for (int i = 0; i < count; ++i)
        put(quint16(qint16((i % 100) * 100)), 2);
    return wav;
}

struct Heard {
    std::atomic<int> samples = 0;
    std::atomic<int> ends = 0;
};

GstElement* hearingSink(Heard& heard)
{
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        static_cast<Heard*>(data)->samples += int(gst_buffer_get_size(gst_sample_get_buffer(sample)) / 2);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    callbacks.eos = [](GstAppSink*, gpointer data) { ++static_cast<Heard*>(data)->ends; };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &heard, nullptr);
    return sink;
}

class SoundTheme : public ::testing::Test {
protected:
    QString place(const QString& folder, const QString& file, const QByteArray& bytes = wavOf(4800))
    {
        const QString stereo = dir.filePath(folder + QStringLiteral("/sounds/freedesktop/stereo"));
        QDir().mkpath(stereo);
        QFile out(stereo + u'/' + file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    QTemporaryDir dir;
};

TEST_F(SoundTheme, theFirstDataFolderWithTheEventWins)
{
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString system = dir.filePath(QStringLiteral("system"));
    place(QStringLiteral("system"), QStringLiteral("complete.oga"));
    EXPECT_EQ(platform::SoundFile::themed(QStringLiteral("complete"), { home, system }),
        system + QStringLiteral("/sounds/freedesktop/stereo/complete.oga"));
    const QString mine = place(QStringLiteral("home"), QStringLiteral("complete.wav"));
    EXPECT_EQ(platform::SoundFile::themed(QStringLiteral("complete"), { home, system }), mine);
    EXPECT_TRUE(platform::SoundFile::themed(QStringLiteral("bell"), { home, system }).isEmpty());
}

TEST_F(SoundTheme, rightPlaysTheThemeFileThroughAndAgainFromTheStart)
{
    Heard heard;
    platform::SoundFile sound(
        place(QStringLiteral("data"), QStringLiteral("complete.wav")), [&] { return hearingSink(heard); });
    platform::RecordingHaptics haptics;
    Feedback feedback(haptics, sound);
    feedback.right();
    ASSERT_TRUE(testing::waitUntil([&] { return heard.ends == 1; }));
    EXPECT_EQ(heard.samples, 4800);
    feedback.right();
    ASSERT_TRUE(testing::waitUntil([&] { return heard.ends == 2; }));
    EXPECT_EQ(heard.samples, 2 * 4800);
    EXPECT_TRUE(sound.isValid());
    EXPECT_EQ(haptics.taps, 0);
}

TEST_F(SoundTheme, aMissingOrUndecodableSoundPlaysNothing)
{
    Heard heard;
    platform::SoundFile missing(QString(), [&] { return hearingSink(heard); });
    platform::SoundFile broken(place(QStringLiteral("data"), QStringLiteral("complete.oga"), "OggS not really"),
        [&] { return hearingSink(heard); });
    platform::RecordingHaptics haptics;
    for (platform::SoundFile* sound : { &missing, &broken }) {
        Feedback feedback(haptics, *sound);
        feedback.right();
        feedback.right();
        EXPECT_FALSE(sound->isValid()) << sound->path().toStdString();
    }
    EXPECT_EQ(heard.samples, 0);
    EXPECT_EQ(heard.ends, 0);
}

TEST(Feedback, eachTapReachesTheHapticsOnce)
{
    platform::RecordingHaptics haptics;
    platform::SoundFile none { QString() };
    Feedback feedback(haptics, none);
    feedback.tap();
    feedback.tap();
    EXPECT_EQ(haptics.taps, 2);
}

} // namespace
} // namespace veltrin
