/*
 * Checks how camera frames are spread over a grid of 25 times per second, analysed for a face and
 * filmed. Frames enter through `frames::capture`, which keeps its state in a Tracking (the held
 * frame, the next grid time, the movie) and reports through the Outlets. A frame is held until its
 * successor arrives, because only then is it known which of the two lies nearer to a grid time.
 * The analysis tests mostly call `frames::look` directly, which leaves the grid out. Fixtures
 * start with recording on, and tests of other situations switch it off.
 */
#include "dictation/Sampling.hpp"

#include "dictation/tests/FaceFixture.hpp"
#include "lipreading/tests/FaceModels.hpp"
#include "lipreading/tests/VideoFolders.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using platform::MediaTime;

// The default fill is not black, so a frame counts as lit unless a test asks for black.
platform::CameraFrame frameAt(MediaTime at, QRgb fill = qRgb(90, 120, 150), int width = 32, int height = 24)
{
    return { platform::BgraFrame::fromImage(testing::picture(width, height, fill)), at };
}

// What the frame path handed on.
struct Outlets {
    // One entry for each analysis, empty when it found no face; its size is therefore the number
    // of analyses.
    std::vector<std::optional<Sighting>> drawn;
    int shown = 0;
    int previewed = 0;
    // The callbacks hold `this`, so an Outlets must stay where it was built: a copy would go on
    // counting into the original.
    frames::Outlets outlets { [this](const platform::CameraFrame&) { ++previewed; },
        [this](std::optional<Sighting> sighting) { drawn.push_back(std::move(sighting)); },
        [this](const ActivityBands::Bands&) { ++shown; } };
};

// The grid times a run of frames fills and the time of the frame that fills each.
std::vector<std::pair<MediaTime, MediaTime>> sampled(const std::vector<MediaTime>& times)
{
    // `grid` carries over from one pair of frames to the next, as `frames::fill` moves it past the
    // times it has filled. `current` tells whether the newer frame of the pair was taken or the
    // held one. At least one time is required, and a single time fills nothing, since there is no
    // pair.
    std::vector<std::pair<MediaTime, MediaTime>> filled;
    MediaTime grid = times.front();
    for (std::size_t i = 1; i < times.size(); ++i) {
        for (const frames::Fill& fill : frames::fill(grid, times[i - 1], times[i]))
            filled.emplace_back(fill.at, fill.current ? times[i] : times[i - 1]);
    }
    return filled;
}

// Times are kept as fractions, `from + i` over `rate`, so comparisons with grid times suffer no
// rounding.
std::vector<MediaTime> every(std::int64_t count, std::int64_t rate, std::int64_t from = 0)
{
    std::vector<MediaTime> times;
    for (std::int64_t i = 0; i < count; ++i)
        times.emplace_back(from + i, rate);
    return times;
}

TEST(Sampling, fillsEachGridTimeWithTheNearerFrame)
{
    struct Case {
        const char* name;
        std::vector<MediaTime> frames;
        std::vector<std::pair<MediaTime, MediaTime>> filled; // grid time, frame time
    };
    const MediaTime step = frames::step();
    EXPECT_EQ(step, MediaTime(1, 25));
    // At 30 per second, grid time 3/25 = 0.12 lies 0.020 after frame 3/30 and 0.013 before frame
    // 4/30, so 4/30 fills it and 3/30 is never used. At 15 per second, 2/25 = 0.08 lies 0.013
    // after 1/15 and 0.053 before 2/15, so 1/15 fills a second grid time. The late frame at 0.12
    // wins 0.08 by 0.040 against 0.047 and also fills 0.12 itself.
    const std::vector<Case> cases {
        { "30 per second from 0", every(6, 30),
            { { { 0, 25 }, { 0, 30 } }, { { 1, 25 }, { 1, 30 } }, { { 2, 25 }, { 2, 30 } }, { { 3, 25 }, { 4, 30 } },
                { { 4, 25 }, { 5, 30 } } } },
        { "a tie goes to the held frame", { { 0, 25 }, { 2, 25 } },
            { { { 0, 25 }, { 0, 25 } }, { { 1, 25 }, { 0, 25 } }, { { 2, 25 }, { 2, 25 } } } },
        { "15 per second: two of five grid times repeat", every(4, 15),
            { { { 0, 25 }, { 0, 15 } }, { { 1, 25 }, { 1, 15 } }, { { 2, 25 }, { 1, 15 } }, { { 3, 25 }, { 2, 15 } },
                { { 4, 25 }, { 2, 15 } }, { { 5, 25 }, { 3, 15 } } } },
        { "a late frame fills two grid times", { { 0, 30 }, { 1, 30 }, { 12, 100 } },
            { { { 0, 25 }, { 0, 30 } }, { { 1, 25 }, { 1, 30 } }, { { 2, 25 }, { 12, 100 } },
                { { 3, 25 }, { 12, 100 } } } },
        { "a grid on capture-clock nanoseconds",
            { MediaTime::fromNanoseconds(5'000'000'000), MediaTime::fromNanoseconds(5'033'333'333),
                MediaTime::fromNanoseconds(5'066'666'667) },
            { { MediaTime::fromNanoseconds(5'000'000'000), MediaTime::fromNanoseconds(5'000'000'000) },
                { MediaTime::fromNanoseconds(5'040'000'000), MediaTime::fromNanoseconds(5'033'333'333) } } },
    };
    for (const Case& test : cases)
        EXPECT_EQ(sampled(test.frames), test.filled) << test.name;
}

TEST(Sampling, aFrameIsLitByAnyColourByteButNotByAlpha)
{
    QImage image = testing::picture(5, 4, qRgba(0, 0, 0, 255));
    EXPECT_FALSE(frames::lit(platform::BgraFrame::fromImage(image)));
    for (const QRgb colour : { qRgba(0, 0, 1, 0), qRgba(0, 1, 0, 0), qRgba(1, 0, 0, 0) }) {
        // This is the last pixel of the last row, so a search that ended early would miss it. Each
        // round overwrites it, leaving a single colour byte set at a time.
        image.setPixel(4, 3, colour);
        EXPECT_TRUE(frames::lit(platform::BgraFrame::fromImage(image))) << colour;
    }
}

// A take's frames without face models: which frames are analysed and what
// the grid holds after each.
class Take : public ::testing::Test {
protected:
    Take() { tracking.recording = true; }

    void deliver(const platform::CameraFrame& frame) { frames::capture(tracking, frame, outlets.outlets); }

    testing::ModelBundle bundle; // holds no face models
    Tracking tracking;
    Outlets outlets;
};

TEST_F(Take, startsAtTheFirstLitFrameAndAnalysesEachFrameOnce)
{
    struct Step {
        platform::CameraFrame frame;
        std::optional<MediaTime> grid; // after the frame
        std::optional<MediaTime> last;
        int analysed;
    };
    const QRgb black = qRgb(0, 0, 0);
    // The first lit frame, 2/15, starts the grid but is only held. When 3/15 arrives, 0.067 s
    // later, grid offset 0 takes the held frame and offset 0.04 the new one: two analyses, and the
    // grid stands at offset 2/25. Frame 4/15 then fills offsets 0.08 and 0.12, the first with 3/15
    // again, which was analysed already, so the count rises by one only.
    const std::vector<Step> steps {
        { frameAt({ 0, 15 }, black), std::nullopt, std::nullopt, 0 },
        { frameAt({ 1, 15 }, black), std::nullopt, std::nullopt, 0 },
        { frameAt({ 2, 15 }), MediaTime(2, 15), std::nullopt, 0 },
        { frameAt({ 3, 15 }), MediaTime(2, 15) + MediaTime(2, 25), MediaTime(3, 15), 2 },
        { frameAt({ 4, 15 }), MediaTime(2, 15) + MediaTime(4, 25), MediaTime(4, 15), 3 },
        { frameAt({ 5, 15 }), MediaTime(2, 15) + MediaTime(6, 25), MediaTime(5, 15), 4 },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        deliver(steps[i].frame);
        EXPECT_EQ(tracking.grid, steps[i].grid) << i;
        EXPECT_EQ(tracking.last, steps[i].last) << i;
        EXPECT_EQ(int(outlets.drawn.size()), steps[i].analysed) << i;
        EXPECT_EQ(outlets.shown, steps[i].analysed) << "every analysis moves the mouth bands";
    }
    EXPECT_EQ(tracking.held->at, MediaTime(5, 15));
    for (const auto& drawn : outlets.drawn)
        EXPECT_FALSE(drawn) << "no face without the models";
    EXPECT_EQ(outlets.previewed, 0) << "the preview is not on screen";
}

// The movie of what the take filmed, read back.
testing::MovieFile filmed(Tracking& tracking)
{
    // Taking the movie out of the tracking leaves it without one, so the next lit frame of a take
    // starts a new movie. Failures throw because the gtest assertions that end a test cannot be
    // used in a function that returns a value.
    const std::unique_ptr<Filming> movie = std::move(tracking.filming);
    if (!movie)
        throw std::runtime_error("no movie");
    const std::optional<QString> path = testing::finish(movie->finish());
    if (!path)
        throw std::runtime_error("the movie did not finish");
    const auto file = testing::readMovie(*path);
    if (!file)
        throw std::runtime_error("the movie does not read back");
    return *file;
}

TEST_F(Take, theMovieGetsOnePicturePerGridTimeFromTheFirstLitFrame)
{
    for (const std::int64_t rate : { 30, 15 }) {
        // A new take.
        tracking.held.reset();
        // With the held frame, the grid and the last analysed time cleared, the next rate starts
        // at its own first lit frame; `filmed` has already taken the movie away.
        tracking.grid.reset();
        tracking.last.reset();
        outlets.drawn.clear();
        // Two black frames, then one second of lit ones.
        const std::int64_t black = 2;
        // The end is inclusive, so `rate + 1` lit frames come and span a full second. That makes
        // 26 grid times, offsets 0 to 25/25, at either rate.
        for (std::int64_t i = 0; i <= black + rate; ++i) {
            // As a live camera does, frames come no faster than the encoder takes them.
            ASSERT_TRUE(testing::waitUntil(
                [this] { return !tracking.filming || tracking.filming->isReadyForMoreMediaData(); }));
            // Capture times begin at 100 s, so the movie's times come out right only if they are
            // counted from its start.
            deliver(frameAt({ 100 * rate + i, rate }, i < black ? qRgb(0, 0, 0) : qRgb(90, 120, 150), 64, 48));
        }
        ASSERT_TRUE(tracking.filming) << rate;
        EXPECT_EQ(tracking.filming->start(), MediaTime(100 * rate + black, rate));
        const int analysed = int(outlets.drawn.size());
        const testing::MovieFile movie = filmed(tracking);
        EXPECT_EQ(movie.width, 48);
        ASSERT_FALSE(movie.times.empty());
        for (const double time : movie.times)
            EXPECT_NEAR(time * 25, std::round(time * 25), 1e-9) << rate << ": on the grid, from the first lit frame";
        if (rate == 30) {
            // One grid time at most between two frames, each frame coming once
            // the encoder takes more: every grid time reaches the movie.
            EXPECT_EQ(movie.times.size(), 26U);
            // The last picture starts at 1.00 and lasts one step of 0.04.
            EXPECT_NEAR(movie.end, 1.04, 1e-9);
            // Of the 31 lit frames, five are not the nearest to any grid time and are never
            // analysed.
            EXPECT_EQ(analysed, 26) << "five of six frames";
        } else {
            // Some frames fill two grid times, the first with the held frame
            // again: it is filmed twice and analysed once. (The second of two
            // back-to-back pictures may find the encoder's queue full: a gap.)
            EXPECT_EQ(analysed, 16) << "every frame once";
            EXPECT_GE(movie.times.size(), 15U) << "at least the first picture of each frame";
        }
    }
}

// The three deliveries separate the switches: the first comes with watching and showing off and
// reaches the feed alone, while the other two reach the feed, the analysis and the preview.
TEST_F(Take, outsideATakeFramesAreAnalysedOnlyWhileWatchedAndFedAlways)
{
    tracking.recording = false;
    int fed = 0;
    tracking.feed = [&fed](const platform::CameraFrame&) { ++fed; };
    deliver(frameAt({ 0, 30 }));
    EXPECT_TRUE(outlets.drawn.empty());
    tracking.watching = true;
    tracking.showing = true;
    deliver(frameAt({ 1, 30 }));
    // The same time again on purpose: outside a take a frame is not skipped for having been
    // analysed before.
    deliver(frameAt({ 1, 30 }));
    EXPECT_EQ(outlets.drawn.size(), 2U) << "every delivered frame once";
    EXPECT_EQ(outlets.previewed, 2);
    EXPECT_EQ(fed, 3);
    EXPECT_FALSE(tracking.grid) << "nothing of a take is kept";
}

class Analysis : public Take {
protected:
    Analysis()
    {
        bundle.put(QStringLiteral("BlazeFace"), testing::faceDetector());
        // The 1 makes the mesh's result usable; a test below puts 0 there to have it refused.
        bundle.put(QStringLiteral("FaceMesh"), testing::scriptedMesh(testing::faceLandmarks(), { 1 }));
    }

    // Analyses the face directly, without grid or held frame. Frame numbers count steps of 1/25 s,
    // so successive numbers look like successive grid times.
    std::optional<Sighting> look(std::int64_t frame = 0)
    {
        return frames::look(tracking, face.frame, MediaTime(frame, 25), outlets.outlets);
    }

    platform::CameraFrame face { platform::BgraFrame::fromImage(testing::noise(256, 256, 7)), { 0, 25 } };
};

TEST_F(Analysis, aSightingCarriesWhatTheMarksAndThePreviewAskFor)
{
    struct Case {
        Marks marks;
        bool showing;
        std::size_t landmarks, blaze, window;
        bool cut;
    };
    // The marks choose which points are carried: 5 for the recognizer, 468 for the mesh, or both.
    // The window's four corners and the cut come with each choice, but only while showing. The
    // last row still yields a sighting with its box, just without anything to draw on top.
    const std::vector<Case> cases {
        { Marks::recognizer, true, 5, 0, 4, true },
        { Marks::mediaPipe, true, 0, 468, 4, true },
        { Marks::both, true, 5, 468, 4, true },
        { Marks::both, false, 0, 0, 0, false },
    };
    for (const Case& test : cases) {
        tracking.marks = test.marks;
        tracking.showing = test.showing;
        const std::optional<Sighting> sighting = look();
        ASSERT_TRUE(sighting);
        const auto label = ::testing::Message() << int(test.marks) << " showing " << test.showing;
        EXPECT_EQ(sighting->frame, QSize(256, 256)) << label;
        EXPECT_EQ(sighting->box, QRectF(96, 96, 64, 64)) << label;
        EXPECT_EQ(sighting->landmarks.size(), test.landmarks) << label;
        EXPECT_EQ(sighting->blaze.size(), test.blaze) << label;
        EXPECT_EQ(sighting->window.size(), test.window) << label;
        EXPECT_EQ(!sighting->cut.isNull(), test.cut) << label;
        if (test.landmarks) {
            EXPECT_EQ(sighting->landmarks.front(), QPointF(114, 122)) << "the first eye's outer corner, placed";
        }
        if (test.cut) {
            EXPECT_EQ(sighting->cut.size(), QSize(96, 96));
            EXPECT_EQ(sighting->cut.format(), QImage::Format_Grayscale8);
        }
    }
}

TEST_F(Analysis, aFaceWithoutAUsableMeshShowsTheDetectorsMarksOnly)
{
    // Stored under the name the fixture used, so this mesh takes the place of the usable one
    // before the first look.
    bundle.put(QStringLiteral("FaceMesh"), testing::scriptedMesh(testing::faceLandmarks(), { 0 }));
    tracking.marks = Marks::both;
    tracking.showing = true;
    const std::optional<Sighting> sighting = look();
    ASSERT_TRUE(sighting);
    EXPECT_EQ(sighting->box, QRectF(96, 96, 64, 64));
    // The detector's own six marks stand in for the 468 of the mesh.
    EXPECT_EQ(sighting->blaze.size(), 6U);
    EXPECT_EQ(sighting->blaze[1], QPointF(28, 8)) << "the detector's second mark, in frame pixels";
    EXPECT_TRUE(sighting->landmarks.empty());
    EXPECT_TRUE(sighting->window.empty());
    EXPECT_TRUE(sighting->cut.isNull());
}

TEST_F(Analysis, aTakeOffersItsNewCropsToTheStreamingTakeOnly)
{
    QTemporaryDir folder;
    testing::writeFolder(folder.filePath(QStringLiteral("r1")));
    VideoRecognition recognition(folder.filePath(QStringLiteral("r1")));
    for (const bool reading : { false, true }) {
        // `offered` counts crops of `cutting`, so the two are reset together; a count left from
        // the first round would be ahead of the new, empty list.
        tracking.cutting = Cutting();
        tracking.offered = 0;
        tracking.video = reading ? std::make_shared<VideoTake>(recognition) : nullptr;
        std::vector<qsizetype> offered;
        for (std::int64_t frame = 0; frame < 14; ++frame) {
            static_cast<void>(look(frame));
            offered.push_back(tracking.offered);
            // Crops lag behind the frames: the first comes with frame 9 and frame 13 makes the
            // fifth, as 13 - 8 = 5. This holds with or without a recogniser; only the offering
            // differs.
            EXPECT_EQ(tracking.cutting.cropped().size(), std::max<qsizetype>(0, frame - 8)) << frame;
        }
        const std::vector<qsizetype> expected = reading
            ? std::vector<qsizetype> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5 }
            : std::vector<qsizetype>(14, 0);
        EXPECT_EQ(offered, expected) << (reading ? "offered as cut" : "nothing offered without a recogniser");
    }
    // The take lives on in the fixture's tracking while `recognition` and its folder end with this
    // test. The take is therefore cancelled and the queue run empty before they go.
    tracking.video->cancel();
    recognition.queue().sync([] {});
}

TEST_F(Analysis, theMoviesCropFollowsTheMouthOfTheFrameItFilms)
{
    // A portrait frame whose rows get lighter downwards: the face sits in
    // its middle with the mouth below, so the crop moves down from centred.
    QImage picture(720, 1280, QImage::Format_RGB32);
    // Brightness tells the row: 0 at the top, 255 at row 1279, with about five rows to each grey.
    // The check at the end uses this to see where the picture was cut.
    const auto grey = [](int row) { return row * 255 / 1279; };
    for (int y = 0; y < 1280; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::fill(line, line + 720, qRgb(grey(y), grey(y), grey(y)));
    }
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(picture);
    tracking.showing = true;
    // The first frame opens the movie but is only held, not analysed. With no mouth known yet, the
    // crop is centred at (1280 - 720) / 2 = 280.
    frames::capture(tracking, { frame, { 0, 25 } }, outlets.outlets);
    ASSERT_TRUE(tracking.filming);
    EXPECT_EQ(tracking.filming->crop(), QRect(0, 280, 720, 720)) << "centred at the start";
    // At 1/30 = 0.033 the grid time 0.04 is not reached yet, so only grid time 0 is filled, with
    // the held frame: one analysis and one picture.
    frames::capture(tracking, { frame, { 1, 30 } }, outlets.outlets);
    ASSERT_EQ(outlets.drawn.size(), 1U);
    ASSERT_TRUE(outlets.drawn[0] && outlets.drawn[0]->window.size() == 4);
    // The crop's centre is the template's mouth.
    QPointF mouth;
    for (const QPointF& corner : outlets.drawn[0]->window)
        mouth += corner / 4;
    const int top = tracking.filming->crop().top();
    // Half the crop's height, 360, lies above its centre.
    EXPECT_NEAR(top, mouth.y() - 360, 1) << "the outline's centre lies half a crop pixel off the mouth";
    // A crop that never left the centre would satisfy no part of this; 20 rows are also enough to
    // show in the brightness below.
    EXPECT_GT(top, 280 + 20);
    EXPECT_EQ(tracking.filming->crop().size(), QSize(720, 720));
    // The crop is as wide as the frame, so it can move only up and down.
    EXPECT_EQ(tracking.filming->crop().left(), 0);

    // The first picture was already cut around the mouth: its top row is
    // the frame's row `top`, in the limited range of the movie's luma.
    const testing::MovieFile movie = filmed(tracking);
    ASSERT_EQ(movie.times.size(), 1U);
    // Limited range maps grey 0 to 255 onto luma 16 to 235. For a top row of 400, grey is 79 and
    // the expected luma about 83.8, whereas the centred crop's row 280 has grey 55 and luma about
    // 63.2. The tolerance of 3 leaves room for encoding losses and still tells the two apart.
    EXPECT_NEAR(qGray(movie.firstLuma.pixel(360, 0)), 16 + 219 * grey(top) / 255.0, 3);
}

} // namespace
} // namespace veltrin
