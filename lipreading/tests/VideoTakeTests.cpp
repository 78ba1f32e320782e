/*
 * Checks how a take picks its cuts, decodes frames as they arrive and ends, using small model
 * folders written to a temporary directory. The fixture prepares the folder, and its tests feed
 * frames to takes and compare the text that finish resumes with. Two tests swap the encoder on
 * disk partway through a take, so the final text shows which frames had been decoded before the
 * swap.
 */
#include "lipreading/VideoTake.hpp"

#include "VideoFolders.hpp"
#include "models/CorruptFileError.hpp"
#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

using namespace veltrin;
using namespace veltrin::testing;

namespace {

// The text `finish` resumes with, waited for on the main thread.
QString finished(VideoTake& take, VideoRecognition::Clip clip)
{
    std::optional<QString> text;
    // The lambda captures nothing on purpose of lifetime: its parameters live in the coroutine's
    // frame, while captures would live in the lambda object. An engaged optional means finish has
    // resumed, so an empty string still counts as an answer.
    auto settle = [](QCoro::Task<QString> task, std::optional<QString>* into) -> QCoro::Task<> {
        into->emplace(co_await std::move(task));
    };
    auto root = settle(take.finish(std::move(clip)), &text);
    if (!waitUntil([&] { return text.has_value(); }, std::chrono::seconds(60)))
        throw std::runtime_error("finish did not resume");
    return *text;
}

void offerSingly(VideoTake& take, const VideoRecognition::Clip& clip, qsizetype from, qsizetype to)
{
    // The range is half open, and each frame goes in as a clip of its own, so a decode can start
    // after any single frame.
    for (qsizetype i = from; i < to; ++i)
        take.offer({ clip[i] });
}

// "hello world" mouthed once every 100 frames.
VideoRecognition::Clip repeatedly(int frames)
{
    VideoRecognition::Clip clip;
    while (clip.size() < frames)
        clip += helloWorld(100);
    return clip.first(frames);
}

// The window has 250 frames and the last possible cut lies 225 after its first frame; that cut is
// the answer when no silence qualifies. A run reaching past it is clipped first: 200 to 250
// becomes 200 to 225, whose middle is 212. A run from 100 to 180 has its middle at 140, which is
// too early, so 225 is returned.
TEST(QuietestCut, isTheMiddleOfTheLongestLateSilence)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> silent; // runs [from, to) of the window's frames
        qsizetype first;
        qsizetype expected;
    };
    const std::vector<Case> cases {
        { "the longer run wins", { { 160, 170 }, { 180, 200 } }, 0, 190 },
        { "the earlier of equal runs wins", { { 160, 180 }, { 190, 210 } }, 0, 170 },
        { "a run whose middle is too early", { { 100, 180 } }, 0, 225 },
        { "silent from the start", { { 0, 250 } }, 0, 225 },
        { "a run cut off at the last cut", { { 200, 250 } }, 0, 212 },
        { "no silence", {}, 0, 225 },
        { "counted from the window's first frame", { { 300, 320 } }, 140, 310 },
        { "too early after the first frame", { { 250, 300 } }, 140, 365 },
    };
    for (const Case& test : cases) {
        // Zero marks a silent frame, and the nonzero fill stands for the rest. Runs are given in
        // the clip's numbering and shifted by first: with first 140, frames 300 to 320 land at 160
        // to 180.
        std::vector<int> alignment(250, 7);
        for (const auto& [from, to] : test.silent)
            for (int i = from; i < to; ++i)
                if (i - test.first >= 0 && i - test.first < 250)
                    alignment[std::size_t(i - test.first)] = 0;
        EXPECT_EQ(VideoTake::quietest(alignment, test.first, test.first + 225), test.expected) << test.name;
    }
}

// Gives each test a new folder whose last path component, r1, is also the name that model() must
// return. The directory is deleted together with m_dir.
class Taking : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_dir.filePath(QStringLiteral("r1"));
        writeFolder(m_folder);
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(Taking, readsAFinalChunkOfSixteenFramesOrMore)
{
    VideoRecognition video(m_folder);
    VideoRecognition::Clip clip = dark(16);
    // The mouth shapes lie at frames 10 and 11, inside both clips, so the empty text for 15 frames
    // comes from the length alone.
    clip[10] = clip[11] = crop(150);
    VideoTake shorter(video);
    EXPECT_EQ(finished(shorter, clip.first(15)), QString());
    VideoTake whole(video);
    EXPECT_EQ(finished(whole, clip), QStringLiteral("he"));
    EXPECT_EQ(whole.model(), QStringLiteral("r1"));
}

// With 249 single offers nothing has been decoded before the encoder goes deaf; the 250th offer
// gets the shapes at frame 100 read. The shapes at 240 are in the clip too, but add no text in
// either case.
TEST_F(Taking, decodesWhileOfferedOnlyOnceMoreThan225FramesWait)
{
    VideoRecognition video(m_folder);
    VideoRecognition::Clip clip = dark(260);
    clip[100] = clip[101] = crop(150);
    clip[240] = clip[241] = crop(200);
    // After `deafAfter` offers the encoder hears nothing more: only what was
    // decoded by then is read.
    for (const auto& [deafAfter, text] :
        std::vector<std::pair<int, QString>> { { 249, QString() }, { 250, QStringLiteral("he") } }) {
        // The previous round left a deaf encoder in the folder, so it is written anew.
        writeFolder(m_folder);
        VideoRecognition fresh(m_folder);
        VideoTake take(fresh);
        offerSingly(take, clip, 0, deafAfter);
        // The empty job waits until the work queued before it is done. Without it the encoder
        // could be replaced while an offered window is still being decoded.
        fresh.queue().sync([] {});
        replaceEncoder(m_folder, { .deaf = true });
        fresh.speedUp();
        offerSingly(take, clip, deafAfter, 260);
        EXPECT_EQ(finished(take, clip), text) << deafAfter;
    }
}

// The 275 offered frames meet an encoder of the wrong width, which is then replaced by a working
// one. All three phrases must still come out, so the failed window's frames have to be read again
// at the end.
TEST_F(Taking, keepsItsFramesWhenAnOfferedWindowFails)
{
    replaceEncoder(m_folder, { .width = 642 });
    VideoRecognition video(m_folder);
    VideoTake take(video);
    const VideoRecognition::Clip clip = repeatedly(300);
    offerSingly(take, clip, 0, 275);
    video.queue().sync([] {});
    replaceEncoder(m_folder, {});
    video.speedUp();
    EXPECT_EQ(finished(take, clip), QStringLiteral("hello world hello world hello world"));
}

TEST_F(Taking, readsTheSameTextWholeOrStreamed)
{
    VideoRecognition video(m_folder);
    const VideoRecognition::Clip clip = repeatedly(600);
    const QString expected = QStringLiteral("hello world hello world hello world hello world hello world hello world");
    EXPECT_EQ(video.read(clip), expected);

    VideoTake take(video);
    // 600 is not a multiple of 7, so the last chunk holds only 5 frames.
    for (qsizetype i = 0; i < clip.size(); i += 7)
        take.offer(clip.mid(i, 7));
    EXPECT_EQ(finished(take, clip), expected);
}

TEST_F(Taking, readsTheFramesOfferedWhenGivenAShorterClip)
{
    VideoRecognition video(m_folder);
    VideoTake take(video);
    take.offer(helloWorld());
    EXPECT_EQ(finished(take, {}), QStringLiteral("hello world"));
}

TEST_F(Taking, endsOnce)
{
    VideoRecognition video(m_folder);
    VideoTake cancelled(video);
    cancelled.offer(helloWorld());
    cancelled.cancel();
    // Frames offered after the cancel must not revive the take.
    cancelled.offer(helloWorld());
    EXPECT_EQ(finished(cancelled, helloWorld()), QString());

    VideoTake twice(video);
    EXPECT_EQ(finished(twice, helloWorld()), QStringLiteral("hello world"));
    EXPECT_EQ(finished(twice, helloWorld()), QString());
}

// The same broken encoder makes read throw, while finish resumes with an empty text instead of
// passing the error on.
TEST_F(Taking, finishesEmptyWhenClosingFails)
{
    replaceEncoder(m_folder, { .every = 4 });
    VideoRecognition video(m_folder);
    VideoTake take(video);
    EXPECT_EQ(finished(take, helloWorld()), QString());
    EXPECT_THROW((void)video.read(helloWorld()), CorruptFileError);
}

} // namespace
