// The flow's feedback: a tap reaches the haptics once per click, and the
// success sound is the sound theme's file played to the end, or nothing at
// all when the theme has none.

#include "onboarding/controls/Feedback.hpp"

#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/HearingSink.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace veltrin {
namespace {

// A mono WAV of `count` samples in a sawtooth: the values climb from 0 to 9900 and start over
// after 100 samples.
QByteArray wavOf(int count)
{
    std::vector<qint16> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = qint16((i % 100) * 100);
    return testing::monoWav(samples);
}

// Gives each test a temporary folder of its own, which is removed with the fixture; place() builds
// data folders inside it.
class SoundTheme : public ::testing::Test {
protected:
    // Writes `file` where a freedesktop sound theme keeps its stereo sounds, below the data folder
    // `folder`, and returns its full path.
    QString place(const QString& folder, const QString& file, const QByteArray& bytes = wavOf(4800))
    {
        const QString stereo = dir.filePath(folder + QStringLiteral("/sounds/freedesktop/stereo"));
        QDir().mkpath(stereo);
        QFile out(stereo + u'/' + file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // `out` is closed on leaving, so the bytes are on disk before the caller opens the file.
        return out.fileName();
    }

    QTemporaryDir dir;
};

TEST_F(SoundTheme, theFirstDataFolderWithTheEventWins)
{
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString system = dir.filePath(QStringLiteral("system"));
    // At first only the second folder has the event, so the search has to go on past the first.
    place(QStringLiteral("system"), QStringLiteral("complete.oga"));
    EXPECT_EQ(platform::SoundFile::themed(QStringLiteral("complete"), { home, system }),
        system + QStringLiteral("/sounds/freedesktop/stereo/complete.oga"));
    // Now both folders have it, and the order of the folders decides although the extensions
    // differ.
    const QString mine = place(QStringLiteral("home"), QStringLiteral("complete.wav"));
    EXPECT_EQ(platform::SoundFile::themed(QStringLiteral("complete"), { home, system }), mine);
    EXPECT_TRUE(platform::SoundFile::themed(QStringLiteral("bell"), { home, system }).isEmpty());
}

TEST_F(SoundTheme, rightPlaysTheThemeFileThroughAndAgainFromTheStart)
{
    // Declared before the sound so that it outlives it, as the sink is made with a reference to
    // it.
    testing::Heard heard;
    platform::SoundFile sound(place(QStringLiteral("data"), QStringLiteral("complete.wav")),
        [&] { return testing::hearingSink(heard, false); });
    platform::RecordingHaptics haptics;
    Feedback feedback(haptics, sound);
    feedback.right();
    // The count is compared only once the play has ended; before that it could still be growing.
    ASSERT_TRUE(testing::waitUntil([&] { return heard.ended() == 1; }));
    EXPECT_EQ(heard.count(), 4800u);
    feedback.right();
    ASSERT_TRUE(testing::waitUntil([&] { return heard.ended() == 2; }));
    // The count adds up over both plays: 9600 shows that the second one ran through the whole file
    // again.
    EXPECT_EQ(heard.count(), 2u * 4800);
    EXPECT_TRUE(sound.isValid());
    EXPECT_EQ(haptics.taps, 0);
}

TEST_F(SoundTheme, aMissingOrUndecodableSoundPlaysNothing)
{
    testing::Heard heard;
    platform::SoundFile missing(QString(), [&] { return testing::hearingSink(heard, false); });
    // The bytes start like an Ogg file but hold no audio, so here the file is found and decoding
    // is what fails.
    platform::SoundFile broken(place(QStringLiteral("data"), QStringLiteral("complete.oga"), "OggS not really"),
        [&] { return testing::hearingSink(heard, false); });
    platform::RecordingHaptics haptics;
    for (platform::SoundFile* sound : { &missing, &broken }) {
        Feedback feedback(haptics, *sound);
        feedback.right();
        feedback.right();
        EXPECT_FALSE(sound->isValid()) << sound->path().toStdString();
    }
    // Both sounds report to the same `heard`, so zero here covers all four calls of right().
    EXPECT_EQ(heard.count(), 0u);
    EXPECT_EQ(heard.ended(), 0);
}

TEST(Feedback, eachTapReachesTheHapticsOnce)
{
    platform::RecordingHaptics haptics;
    // The constructor takes a sound by reference, so one is needed here although nothing plays it.
    platform::SoundFile none { QString() };
    Feedback feedback(haptics, none);
    feedback.tap();
    feedback.tap();
    EXPECT_EQ(haptics.taps, 2);
}

} // namespace
} // namespace veltrin
