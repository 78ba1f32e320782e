/*
 * Checks that cutting crops while frames still arrive gives the same result as working on the
 * finished take. The first tests drive `Cutting` through `add`, `cropped` and `finish`, using
 * noise frames and a synthetic face; `onePass` computes the expected crops from the `MouthCrop`
 * functions directly. They also cover how far crops trail the newest frame and the limits that
 * drop a clip. The `Settling` tests check the steps underneath on small tracks: detecting jumps,
 * carrying, filling and smoothing.
 */
#include "lipreading/Cutting.hpp"

#include "FaceModels.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace veltrin;
using MouthCrop::Anchors;

namespace {

// A face whose template is scaled by 0.4 and placed at `at`, in a 160 × 120 frame.
Anchors faceAt(QPointF at, double scale = 0.4)
{
    Anchors anchors;
    for (const QPointF& point : MouthCrop::reference)
        anchors.push_back(point * scale + at);
    return anchors;
}

// Takes the anchors by value, so the caller's face stays as it was.
Anchors shifted(Anchors anchors, QPointF by)
{
    for (QPointF& point : anchors)
        point += by;
    return anchors;
}

// Scaled about the centroid, which stays where it was.
Anchors widened(Anchors anchors, double factor)
{
    QPointF centre;
    for (const QPointF& point : anchors)
        centre += point / double(anchors.size());
    for (QPointF& point : anchors)
        point = centre + (point - centre) * factor;
    // The eye span grows by `factor` while the centroid stays, which lets a test trigger the span
    // rule without the centroid rule.
    return anchors;
}

const QRectF faceBox(45, 35, 50, 50);

// What tracking reports for one frame, as passed to `Cutting::add`. The parts are missing
// independently: a frame may have a square but no box, or a box but no anchors.
struct Added {
    std::optional<QRectF> box;
    std::optional<MouthCrop::Square> square;
    std::optional<Anchors> anchors;
};

Added tracked(QPointF drift = {})
{
    // The box, the square and the anchors move by the same drift, so the face keeps its place
    // within its box. The size given for the square must match the 160 × 120 noise frames.
    const QRectF box = faceBox.translated(drift);
    return { box, MouthCrop::square(box, QSize(160, 120)), faceAt(QPointF(20, 10) + drift) };
}

// One take: the frames added, and what a single pass over the whole take gives.
struct Take {
    // Parallel to `added`: the same index is the same frame, which `add` keeps true by appending
    // to both.
    std::vector<platform::BgraFrame> frames;
    std::vector<Added> added;

    void add(Added frame, unsigned seed)
    {
        // Callers pass a new seed per frame, so a crop cut from the wrong frame has other bytes.
        frames.push_back(platform::BgraFrame::fromImage(veltrin::testing::noise(160, 120, seed)));
        added.push_back(std::move(frame));
    }
};

// The crops that `MouthCrop::settled` over the whole take gives, fitted and cut.
QList<QByteArray> onePass(const Take& take, const std::vector<std::optional<MouthCrop::Region>>& regions)
{
    // `rows`, `boxes` and `stored` grow together. Row 0 is the first frame with a square, and
    // `stored` maps a row back to its index in the take.
    MouthCrop::Track rows;
    std::vector<std::optional<MouthCrop::Box>> boxes;
    std::vector<std::size_t> stored;
    bool started = false;
    for (std::size_t f = 0; f < take.added.size(); ++f) {
        const Added& frame = take.added[f];
        // Stays true once set: later frames without a square still take up a row.
        started = started || frame.square;
        if (!started)
            continue;
        const auto box = frame.box ? MouthCrop::stored(*frame.box) : std::nullopt;
        // Anchors count as known only with a box, a kept region and a fit; otherwise the row is
        // left empty for `settled` to bridge.
        const bool kept = box && regions[f] && frame.anchors && MouthCrop::fit(*frame.anchors);
        rows.push_back(kept ? frame.anchors : std::nullopt);
        boxes.push_back(box);
        stored.push_back(f);
    }
    QList<QByteArray> crops;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto anchors = MouthCrop::settled(rows, boxes, i);
        const auto fit = anchors ? MouthCrop::fit(*anchors) : std::nullopt;
        // The regions are the ones `Cutting::add` returned, so this comparison tests the anchors
        // and the order of the crops, not how regions are chosen.
        if (fit && regions[stored[i]])
            crops.append(MouthCrop::cut(*regions[stored[i]], *fit));
    }
    return crops;
}

// A take of random stretches: frames before the face, steady tracking with
// noise and drift, single jumps, flickering jumps close together, boxes
// without anchors, frames without a square, anchors that do not fit; every
// stretch without a fit stays well under the limit.
Take randomTake(unsigned seed)
{
    // A seed gives the same take on each run with the same standard library; the standard does not
    // fix the distributions' algorithms, so another library may build other takes.
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
    const auto count = [&](int low, int high) { return std::uniform_int_distribution(low, high)(random); };
    Take take;
    // A take has fewer than 130 frames, so steps of 1000 keep the noise seeds of different takes
    // apart.
    unsigned frameSeed = seed * 1000;
    for (int f = count(0, 3); f > 0; --f)
        take.add({}, ++frameSeed);
    QPointF drift;
    const int length = count(30, 110);
    while (int(take.added.size()) < length) {
        // Kinds 0 to 4 are steady tracking, so about five stretches in eleven are undisturbed; 5
        // to 10 each bring one disturbance.
        const int kind = count(0, 10);
        const int stretch = kind < 5 ? count(4, 15) : count(1, 20);
        for (int f = 0; f < stretch; ++f) {
            drift += QPointF(uniform(-0.4, 0.4), uniform(-0.4, 0.4));
            Added frame = tracked(drift);
            for (QPointF& point : *frame.anchors)
                point += QPointF(uniform(-0.2, 0.2), uniform(-0.2, 0.2));
            switch (kind) {
            case 5: // a jump, now and then
                if (f == 0)
                    frame.anchors = shifted(*frame.anchors, QPointF(uniform(2, 4), 0));
                break;
            case 6:
                // The box stays, so a known shape can still be carried into it.
                frame.anchors.reset();
                break;
            case 7:
                frame = {};
                break;
            case 8:
                // Five coinciding points have no extent from which to derive a scale or rotation.
                frame.anchors = Anchors(5, QPointF(60, 60));
                break;
            case 9:
                // The square stays, so the frame still yields a region even though nothing says
                // where the face is.
                frame.box.reset();
                frame.anchors.reset();
                break;
            case 10: // flicker: moved or widened frames close together
                // A third of the frames are moved and a third of the others, two in nine, are
                // widened; the remaining four in nine keep their anchors.
                if (count(0, 2) == 0)
                    frame.anchors = shifted(*frame.anchors, QPointF(0, uniform(2, 4)));
                else if (count(0, 2) == 0)
                    frame.anchors = widened(*frame.anchors, uniform(1.05, 1.25));
                break;
            default:
                break;
            }
            take.add(frame, ++frameSeed);
        }
    }
    return take;
}

TEST(Cutting, everyCropSoFarIsWhatOnePassOverTheWholeTakeGives)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "take " << seed);
        const Take take = randomTake(seed);
        Cutting cutting;
        std::vector<std::optional<MouthCrop::Region>> regions;
        std::vector<QList<QByteArray>> snapshots;
        for (std::size_t f = 0; f < take.added.size(); ++f) {
            const Added& frame = take.added[f];
            regions.push_back(cutting.add(take.frames[f], frame.box, frame.square, frame.anchors));
            // Taken after each frame, so a crop that is given out early and changed later is
            // caught below.
            snapshots.push_back(cutting.cropped());
        }
        const QList<QByteArray> whole = onePass(take, regions);
        for (std::size_t f = 0; f < snapshots.size(); ++f) {
            // Must come before the next check, because `first` requires a count no larger than the
            // list.
            ASSERT_LE(snapshots[f].size(), whole.size()) << "after frame " << f;
            ASSERT_EQ(snapshots[f], whole.first(snapshots[f].size())) << "after frame " << f;
        }
        EXPECT_EQ(cutting.finish(), whole);
        // Without this, a take that yields no crops would pass by comparing empty lists.
        EXPECT_FALSE(whole.isEmpty());
    }
}

TEST(Cutting, aSteadyFaceTrailsTheNewestFrameByNine)
{
    Cutting cutting;
    const auto frame = platform::BgraFrame::fromImage(veltrin::testing::noise(160, 120, 3));
    for (int f = 0; f < 30; ++f) {
        const Added added = tracked(QPointF(0.1 * f, 0));
        ASSERT_TRUE(cutting.add(frame, added.box, added.square, added.anchors));
        // After frame 9 ten frames are in and one crop is out; after frame 29 there are 21 crops
        // for 30 frames.
        EXPECT_EQ(cutting.cropped().size(), std::max(f - 8, 0)) << "after frame " << f;
    }
    // Measuring trails by three frames, less than cropping does; finishing brings both up to 30.
    EXPECT_EQ(cutting.measuredFrames(), 27);
    const QList<QByteArray> clip = cutting.finish();
    EXPECT_EQ(clip.size(), 30);
    EXPECT_EQ(cutting.measuredFrames(), 30);
    EXPECT_EQ(cutting.pendingBytes(), 0);
    EXPECT_EQ(clip.front().size(), 9216);
    // Finishing again gives the same clip rather than an empty or longer one.
    EXPECT_EQ(cutting.finish(), clip);
}

TEST(Cutting, startsAtTheFirstSquareAndCutsFramesBeforeTheFirstFit)
{
    Cutting cutting;
    const auto frame = platform::BgraFrame::fromImage(veltrin::testing::noise(160, 120, 4));
    // Before the first square a frame is not stored, which is why it is missing from the 22
    // counted below.
    EXPECT_FALSE(cutting.add(frame, std::nullopt, std::nullopt, std::nullopt));
    Added boxOnly = tracked();
    boxOnly.anchors.reset();
    ASSERT_TRUE(cutting.add(frame, boxOnly.box, boxOnly.square, std::nullopt));
    // A frame with a square but no box keeps the whole frame.
    const auto whole = cutting.add(frame, std::nullopt, boxOnly.square, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->grey.size(), 160 * 120);
    for (int f = 0; f < 20; ++f) {
        const Added added = tracked();
        cutting.add(frame, added.box, added.square, added.anchors);
    }
    // One frame with only a box, one with only a square and 20 tracked ones make 22; the newest
    // nine still wait.
    EXPECT_EQ(cutting.cropped().size(), 22 - 9);
    EXPECT_EQ(cutting.finish().size(), 22);
}

TEST(Cutting, dropsTheClipWhenCuttingFallsSixtySevenFramesBehindTheLastFit)
{
    constexpr int lastFit = 12;
    Cutting cutting;
    const auto frame = platform::BgraFrame::fromImage(veltrin::testing::noise(160, 120, 5));
    // Ends at frame 78, which is 66 past the last fit and the last one that keeps the clip.
    for (int f = 0; f <= lastFit + 66; ++f) {
        Added added = tracked();
        if (f > lastFit)
            added.anchors.reset();
        cutting.add(frame, added.box, added.square, added.anchors);
    }
    EXPECT_FALSE(cutting.cropped().isEmpty());
    const Added unfitted { faceBox, tracked().square, std::nullopt };
    // Frame 79 is 67 past the last fit. The call still returns its region, but the clip and the
    // held bytes are gone; from the next call on nothing is returned, not even for a well tracked
    // face.
    EXPECT_TRUE(cutting.add(frame, unfitted.box, unfitted.square, std::nullopt));
    EXPECT_TRUE(cutting.cropped().isEmpty());
    EXPECT_EQ(cutting.pendingBytes(), 0);
    const Added added = tracked();
    EXPECT_FALSE(cutting.add(frame, added.box, added.square, added.anchors));
    EXPECT_TRUE(cutting.finish().isEmpty());
}

TEST(Cutting, dropsTheClipPastNinetySixMebibytesOfHeldRegions)
{
    // Whole 4096 × 4096 frames: six hold exactly 0x6000000 bytes, the seventh is too many.
    const auto frame = platform::BgraFrame::fromImage(veltrin::testing::picture(4096, 4096));
    Cutting cutting;
    // A square without a box keeps the whole frame, here 4096 · 4096 = 0x1000000 grey bytes.
    const MouthCrop::Square square { 0, 0, 100 };
    for (int f = 0; f < 6; ++f)
        ASSERT_TRUE(cutting.add(frame, std::nullopt, square, std::nullopt));
    EXPECT_EQ(cutting.pendingBytes(), 0x6000000);
    // The region that exceeds the limit is still returned, although the clip is dropped in the
    // same call.
    EXPECT_TRUE(cutting.add(frame, std::nullopt, square, std::nullopt));
    EXPECT_EQ(cutting.pendingBytes(), 0);
    EXPECT_FALSE(cutting.add(frame, std::nullopt, square, std::nullopt));
    EXPECT_TRUE(cutting.finish().isEmpty());
}

TEST(Cutting, aTakeThatNeverFitsFinishesEmpty)
{
    Cutting cutting;
    const auto frame = platform::BgraFrame::fromImage(veltrin::testing::noise(160, 120, 6));
    // Twenty frames stay well short of the 67-frame limit, so the empty result comes from the lack
    // of a fit.
    for (int f = 0; f < 20; ++f) {
        const Added added = tracked();
        cutting.add(frame, added.box, added.square, std::nullopt);
    }
    EXPECT_TRUE(cutting.finish().isEmpty());
    EXPECT_EQ(cutting.measuredFrames(), 0);
}

// Seven still frames with frame 3 changed.
MouthCrop::Track stillBut(const Anchors& third)
{
    MouthCrop::Track track(7, faceAt(QPointF(20, 10)));
    track[3] = third;
    return track;
}

TEST(Settling, aJumpIsACentroidSixTemplatePixelsAwayOrAnEyeSpanTwelvePercentOff)
{
    const Anchors still = faceAt(QPointF(20, 10));
    // The eye span in frame pixels, since the face is drawn at 0.4 of the template.
    const double span = 0.4 * MouthCrop::eyeSpan;
    // Moves of 8 and 5 template pixels lie on either side of the limit of 6.
    EXPECT_TRUE(MouthCrop::jumped(stillBut(shifted(still, QPointF(8 / 71.8 * span, 0))), 3, 0, 6));
    EXPECT_FALSE(MouthCrop::jumped(stillBut(shifted(still, QPointF(0, 5 / 71.8 * span))), 3, 0, 6));
    EXPECT_FALSE(MouthCrop::jumped(stillBut(widened(still, 1.119)), 3, 0, 6));
    // A mean over the seven frames, this one included, would be 1.0173 and make the ratio 1.121 /
    // 1.0173 = 1.102, no jump. The frame is therefore not measured against such a mean.
    EXPECT_TRUE(MouthCrop::jumped(stillBut(widened(still, 1.121)), 3, 0, 6));
    EXPECT_FALSE(MouthCrop::jumped(stillBut(widened(still, 0.881)), 3, 0, 6));
    // At the ends the window is the frame alone.
    EXPECT_FALSE(MouthCrop::jumped(stillBut(widened(still, 2)), 3, 3, 6));
    // Only the moved frame is marked; having it in their windows does not make its neighbours
    // jump.
    EXPECT_EQ(MouthCrop::jumps(stillBut(shifted(still, QPointF(10, 0)))),
        (std::vector<bool> { false, false, false, true, false, false, false }));
}

TEST(Settling, aJumpedFrameTakesItsNeighboursShapeInItsOwnBox)
{
    const Anchors still = faceAt(QPointF(20, 10));
    // Moved by 8 template pixels: 8 / 71.8 of the eye span.
    MouthCrop::Track track = stillBut(shifted(still, QPointF(8 / 71.8 * 0.4 * MouthCrop::eyeSpan, 0)));
    std::vector<std::optional<MouthCrop::Box>> boxes(7, MouthCrop::stored(faceBox));
    // Same size but moved by (5, 1), so the carried shape should move by exactly that and not by
    // the jump of the anchors.
    boxes[3] = MouthCrop::stored(faceBox.translated(5, 1));
    const auto settled = MouthCrop::settled(track, boxes, 3);
    ASSERT_TRUE(settled);
    const Anchors expected = shifted(still, QPointF(5, 1));
    ASSERT_EQ(settled->size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        EXPECT_NEAR(settled->at(p).x(), expected[p].x(), 1e-9) << p;
        EXPECT_NEAR(settled->at(p).y(), expected[p].y(), 1e-9) << p;
    }
}

TEST(Settling, carriesAndFillsBetweenKnownFrames)
{
    const Anchors first = faceAt(QPointF(20, 10));
    const Anchors last = faceAt(QPointF(30, 10));
    const MouthCrop::Track track { std::nullopt, first, std::nullopt, std::nullopt, last, std::nullopt };
    const auto full = MouthCrop::filled(track);
    ASSERT_TRUE(full);
    // Before the first and after the last known frame the nearest one is repeated, not
    // extrapolated.
    EXPECT_EQ(full->at(0), first);
    EXPECT_EQ(full->at(5), last);
    // Frame 2 lies one third of the way from frame 1 to frame 4, and the faces are 10 pixels
    // apart.
    EXPECT_NEAR(full->at(2)[0].x(), first[0].x() + 10.0 / 3, 1e-9);
    // Without a known frame there is nothing to fill from, whether the track has empty rows or no
    // rows.
    EXPECT_FALSE(MouthCrop::filled(MouthCrop::Track(3)));
    EXPECT_FALSE(MouthCrop::filled({}));
    // Boxes: frame 2 has one, half as large, and takes the known shape at half the size.
    std::vector<std::optional<MouthCrop::Box>> boxes(6);
    boxes[1] = MouthCrop::Box { QPointF(50, 50), QSizeF(40, 40) };
    boxes[2] = MouthCrop::Box { QPointF(100, 100), QSizeF(20, 20) };
    const MouthCrop::Track carried = MouthCrop::carried(track, boxes);
    ASSERT_TRUE(carried[2]);
    // Frame 3 has no box to carry a shape into, so it stays empty for `filled`.
    EXPECT_FALSE(carried[3]);
    // The point's offset from the old box centre at 50 is halved, as the box is 20 wide instead of
    // 40, and added to the new centre at 100.
    EXPECT_NEAR(carried[2]->at(0).x(), 100 + (first[0].x() - 50) / 2, 1e-9);
    EXPECT_NEAR(carried[2]->at(0).y(), 100 + (first[0].y() - 50) / 2, 1e-9);
}

TEST(Settling, smoothingAtTheThirdFrameAveragesTheFirstFive)
{
    // Frames move right by 3 a frame; frame 4's first point sticks out by 10.
    std::vector<Anchors> track;
    for (int k = 0; k < 10; ++k) {
        Anchors anchors = shifted(faceAt(QPointF(20, 10)), QPointF(3 * k, 0));
        if (k == 4)
            anchors[0] += QPointF(10, 0);
        track.push_back(anchors);
    }
    const Anchors smoothed = MouthCrop::smoothed(track, 2);
    // The shape is the mean of frames 0 to 4 (point 0 sticks out by 2, the
    // centroid by 0.4), placed at frame 2's own centroid.
    for (std::size_t p = 0; p < 5; ++p) {
        // Point 0 gains 10 / 5 = 2 in the mean of five frames, which moves the centroid of five
        // points by 2 / 5 = 0.4. Aligning it with frame 2's centroid takes 0.4 off each point. The
        // steady motion cancels out, as shapes are averaged about their centroids.
        EXPECT_NEAR(smoothed[p].x(), track[2][p].x() + (p == 0 ? 2 : 0) - 0.4, 1e-9) << p;
        EXPECT_NEAR(smoothed[p].y(), track[2][p].y(), 1e-9) << p;
    }
    // Frame 5 lies just outside the window of frames 0 to 4, so even a large change there must
    // leave the result identical.
    track[5][0] += QPointF(100, 0);
    EXPECT_EQ(MouthCrop::smoothed(track, 2), smoothed);
}

} // namespace
