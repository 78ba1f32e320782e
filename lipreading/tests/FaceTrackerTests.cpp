#include "lipreading/FaceTracker.hpp"
#include "lipreading/FaceTrackerGeometry.hpp"

#include "FaceModels.hpp"
#include "tests/support/EventLoop.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>
#include <numbers>
#include <random>

using namespace veltrin;
using veltrin::testing::ModelBundle;

namespace {

using Quaternion = std::array<double, 4>;

// The similarity that carries canonical face coordinates onto the observed ones.
struct Similarity {
    Quaternion rotation { 1, 0, 0, 0 };
    double scale = 1;
    Vector3 translation {};
};

Quaternion about(const Vector3& axis, double angle)
{
    const double norm = std::hypot(axis[0], axis[1], axis[2]);
    const double s = std::sin(angle / 2) / norm;
    return { std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s };
}

// A mouth in canonical coordinates: how far the lips part and how far the
// jaw drops beyond rest (canonical units; the eyes are 6.3023 apart).
struct Mouth {
    double gap = 0.3;
    double drop = 0;
};

constexpr double eyeDistance = 6.3023;

// The 468 points of a face in canonical coordinates: the stable points where
// the canonical face has them, the lips and chin as `mouth` says, the rest on
// a grid over the face.
std::vector<Vector3> canonicalFace(const Mouth& mouth)
{
    std::vector<Vector3> points(468);
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = { -6 + 12.0 * double(k % 22) / 21, -8 + 17.0 * double(k / 22) / 21, 4 };
    for (std::size_t i = 0; i < HeadPose::stable.size(); ++i)
        points[std::size_t(HeadPose::stable[i])] = HeadPose::canon[i];
    const double lip = -2.0;
    points[13] = { 0, lip, 7.0 };
    points[14] = { 0, lip - mouth.gap, 7.0 };
    points[82] = { -0.6, lip, 6.9 };
    points[87] = { -0.6, lip - mouth.gap, 6.9 };
    points[312] = { 0.6, lip, 6.9 };
    points[317] = { 0.6, lip - mouth.gap, 6.9 };
    points[2] = { 0, -1.0, 7.2 };
    points[17] = { 0, -3.2 - mouth.drop, 6.8 };
    points[61] = { -2.0, -2.1, 6.2 };
    points[291] = { 2.0, -2.1, 6.2 };
    return points;
}

Vector3 carry(const Similarity& similarity, const Vector3& a)
{
    const HeadPose pose { similarity.rotation, similarity.scale, similarity.translation };
    const auto r = pose.matrix();
    Vector3 b;
    for (int j = 0; j < 3; ++j)
        b[j] = similarity.scale * (r[j][0] * a[0] + r[j][1] * a[1] + r[j][2] * a[2]) + similarity.translation[j];
    return b;
}

// How a camera sees the canonical points: frame pixels, y down, depth away.
std::vector<Mesh::Point> seen(const std::vector<Vector3>& canonical, const Similarity& similarity)
{
    std::vector<Mesh::Point> mesh;
    for (const Vector3& a : canonical) {
        const Vector3 b = carry(similarity, a);
        mesh.push_back({ b[0], -b[1], -b[2] });
    }
    return mesh;
}

// A face of 240 pixels between the temples, turned a little, in a 720p frame.
const Similarity camera { about({ 0.3, 1, 0.2 }, 0.25), 20, { 640, -360, -500 } };

std::vector<Mesh::Point> faceMesh(const Mouth& mouth = {})
{
    return seen(canonicalFace(mouth), camera);
}

// ---- Head pose

struct PoseCase {
    const char* name;
    Similarity similarity;
};

class HeadPoseFit : public ::testing::TestWithParam<PoseCase> { };

TEST_P(HeadPoseFit, RecoversTheSimilarityAndMapsPointsBackIntoTheFace)
{
    const Similarity& want = GetParam().similarity;
    const std::vector<Vector3> canonical = canonicalFace({ 0.4, 0.7 });
    const std::vector<Mesh::Point> mesh = seen(canonical, want);

    const std::optional<HeadPose> pose = HeadPose::fit(mesh);
    ASSERT_TRUE(pose);
    // q and −q are the same rotation.
    const double sign = pose->rotation[0] * want.rotation[0] + pose->rotation[1] * want.rotation[1]
                + pose->rotation[2] * want.rotation[2] + pose->rotation[3] * want.rotation[3]
            < 0
        ? -1
        : 1;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sign * pose->rotation[i], want.rotation[i], 1e-9) << i;
    EXPECT_NEAR(pose->scale, want.scale, 1e-9 * want.scale);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(pose->translation[j], want.translation[j], 1e-7) << j;
    for (const std::size_t n : { 13, 14, 17, 61, 291, 0, 467 }) {
        const Vector3 back = pose->inFace(mesh[n]);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(back[j], canonical[n][j], 1e-9) << n << " " << j;
    }
}

Similarity randomSimilarity(unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0, 1);
    Quaternion q { normal(random), normal(random), normal(random), normal(random) };
    const double norm = std::hypot(q[0], q[1], std::hypot(q[2], q[3]));
    for (double& value : q)
        value /= norm;
    return { q, 0.1 + 50 * uniform(random), { 1000 * normal(random), 1000 * normal(random), 1000 * normal(random) } };
}

INSTANTIATE_TEST_SUITE_P(Similarities, HeadPoseFit,
    ::testing::Values(PoseCase { "identity", {} }, PoseCase { "scaled", { { 1, 0, 0, 0 }, 37.5, {} } },
        PoseCase { "moved", { { 1, 0, 0, 0 }, 1, { 640, -360, -80 } } },
        PoseCase { "rolled", { about({ 0, 0, 1 }, std::numbers::pi / 2), 1, {} } },
        PoseCase { "upsideDown", { about({ 1, 0, 0 }, std::numbers::pi), 3, { 5, 6, 7 } } },
        PoseCase { "turnedAway", { about({ 0, 1, 0 }, 2.5), 12, { 100, -200, 300 } } }, PoseCase { "camera", camera },
        PoseCase { "random1", randomSimilarity(1) }, PoseCase { "random2", randomSimilarity(2) },
        PoseCase { "random3", randomSimilarity(3) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadPose, NoPoseForACollapsedFace)
{
    const std::vector<Mesh::Point> dot(468, Mesh::Point { 3, 4, 5 });
    EXPECT_FALSE(HeadPose::fit(dot));
    std::vector<Mesh::Point> unread = faceMesh();
    unread[HeadPose::stable[4]].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(HeadPose::fit(unread));
}

TEST(HeadPose, TopEigenvectorOfAKnownSpectrum)
{
    // Q diag(λ) Qᵀ with Q the rotation matrix of a 4-D rotation built from two
    // quaternions: the largest λ sits in column 2.
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    Matrix4 q {};
    // Gram–Schmidt on random columns gives an orthonormal basis.
    for (int c = 0; c < 4; ++c) {
        std::array<double, 4> v { normal(random), normal(random), normal(random), normal(random) };
        for (int p = 0; p < c; ++p) {
            double dot = 0;
            for (int i = 0; i < 4; ++i)
                dot += v[i] * q[i][p];
            for (int i = 0; i < 4; ++i)
                v[i] -= dot * q[i][p];
        }
        const double norm = std::hypot(v[0], v[1], std::hypot(v[2], v[3]));
        for (int i = 0; i < 4; ++i)
            q[i][c] = v[i] / norm;
    }
    const std::array<double, 4> lambda { -3, 1.5, 7, 6.9 };
    Matrix4 n {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                n[i][j] += q[i][k] * lambda[k] * q[j][k];

    const std::array<double, 4> top = HeadPose::topEigenvector(n);
    const double sign = top[0] * q[0][2] < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sign * top[i], q[i][2], 1e-9) << i;
}

TEST(HeadPose, TopEigenvectorTiesGoToTheLowerIndex)
{
    // Diagonal, or as good as (entries off it below the stopping bound): no
    // rotation runs, and of equal largest entries the first wins.
    const struct {
        Matrix4 matrix;
        int top;
    } cases[] {
        { { { { 1, 0, 0, 0 }, { 0, 3, 0, 0 }, { 0, 0, 3, 0 }, { 0, 0, 0, 2 } } }, 1 },
        { { { { 4, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 2, 0 }, { 0, 0, 0, 4 } } }, 0 },
        { { { { 5, 0, 0, 0 }, { 0, 5, 0, 0 }, { 0, 0, 5, 0 }, { 0, 0, 0, 5 } } }, 0 },
        { { { { -1, 1e-31, 0, 0 }, { 1e-31, -2, 0, 0 }, { 0, 0, -1, 0 }, { 0, 0, 0, -1 } } }, 0 },
        { { { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 7 } } }, 3 },
    };
    for (const auto& c : cases) {
        std::array<double, 4> want {};
        want[std::size_t(c.top)] = 1;
        EXPECT_EQ(HeadPose::topEigenvector(c.matrix), want) << c.top;
    }
}

// ---- Mark smoothing

TEST(MarkSmoothing, FollowsAJumpByItsOneEuroShareAndRestartsWhenTimeStands)
{
    const std::vector<Mesh::Point> start = faceMesh();
    const QRectF bounds = boundsOf(start);
    const double size = (bounds.width() + bounds.height()) / 2;
    std::vector<Mesh::Point> moved = start;
    for (Mesh::Point& point : moved)
        point.x += 6;

    MarkSmoothing smoothing;
    const auto first = smoothing.step(&start, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data(), smoothing.x.data());
    EXPECT_EQ(smoothing.x[17].x, start[17].x);

    // A shift of 6 pixels in 40 ms: a rate of 25 per second.
    const auto second = smoothing.step(&moved, 1.04);
    ASSERT_TRUE(second);
    const double rate = 25;
    const double dx = 1 / (1 + rate / (2 * std::numbers::pi)) * (6 / size * rate);
    const double share = 1 / (1 + rate / (2 * std::numbers::pi * (0.05 + 80 * dx) / 0.2));
    for (const std::size_t n : { 0, 17, 291 }) {
        EXPECT_NEAR((*second)[n].x, start[n].x + 6 * share, 1e-9) << n;
        EXPECT_EQ((*second)[n].y, start[n].y) << n;
        EXPECT_NEAR(smoothing.dx[n].x, dx, 1e-12) << n;
    }

    // The same time again: the raw mesh, and smoothing starts over from it.
    const auto again = smoothing.step(&moved, 1.04);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[17].x, moved[17].x);
    EXPECT_EQ(smoothing.dx[17].x, 0);

    EXPECT_FALSE(smoothing.step(nullptr, 1.08));
    EXPECT_TRUE(smoothing.x.empty());
    EXPECT_FALSE(smoothing.last);

    // A mesh of no size is handed on as it is.
    const std::vector<Mesh::Point> dot(468, Mesh::Point { 5, 5, 5 });
    (void)smoothing.step(&dot, 2);
    const auto still = smoothing.step(&dot, 2.04);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->data(), dot.data());
}

// ---- Mouth mapper

TEST(MouthMapper, Bipolar)
{
    EXPECT_DOUBLE_EQ(MouthMapper::bipolar(0.05), std::tanh(0.015625));
    EXPECT_DOUBLE_EQ(MouthMapper::bipolar(-0.2), -std::tanh(0.16));
    EXPECT_EQ(MouthMapper::bipolar(0), 0);
    // soft meets the line y − 0.04 at 0.08 with the same value.
    EXPECT_NEAR(MouthMapper::soft(0.08 - 1e-12), MouthMapper::soft(0.08), 1e-10);
}

struct RestCase {
    std::size_t entries;
    double rest; // of the lip gap, whose values are 1 … entries
};

class MouthMapperRest : public ::testing::TestWithParam<RestCase> { };

// The rest is the median of the k least open entries: a history whose lip
// gaps are 1 … N in a shuffled order gives the median of 1 … k.
TEST_P(MouthMapperRest, IsTheMedianOfTheLeastOpenEntries)
{
    const RestCase c = GetParam();
    std::vector<double> gaps;
    for (std::size_t i = 1; i <= c.entries; ++i)
        gaps.push_back(double(i));
    std::shuffle(gaps.begin(), gaps.end(), std::mt19937(9));

    MouthMapper mapper;
    // All at one time, so the rest moves only on the step that has a dt, and
    // then all the way: the history spans no time.
    for (std::size_t i = 0; i < gaps.size(); ++i)
        (void)mapper.shape({ gaps[i], 0, 1, 0, 0 }, i + 1 == gaps.size() ? 0.1 : 0, 4);
    ASSERT_TRUE(mapper.rest);
    EXPECT_DOUBLE_EQ((*mapper.rest)[0], c.rest);
    EXPECT_DOUBLE_EQ((*mapper.rest)[2], 1);
}

INSTANTIATE_TEST_SUITE_P(HistoryLengths, MouthMapperRest,
    ::testing::Values(RestCase { 25, 2 }, RestCase { 35, 2.5 }, RestCase { 2, 1.5 }),
    [](const auto& info) { return std::to_string(info.param.entries) + "Entries"; });

TEST(MouthMapper, HistoryKeepsTenSeconds)
{
    MouthMapper mapper;
    for (int i = 0; i <= 30; ++i)
        (void)mapper.shape({ 0, 0, 1, 0, 0 }, 0, 0.5 * i);
    EXPECT_EQ(mapper.history.size(), 21U);
    EXPECT_EQ(mapper.history.front().t, 5);
}

// ---- The tracker on fake models

// What the fake models see; written by the test between frames.
struct Scene {
    std::mutex mutex;
    std::optional<std::vector<Mesh::Point>> mesh; // the face in the frame, if any
    int detectorsMade = 0;
    int meshersMade = 0;
    int detections = 0;
    std::vector<QRectF> meshBoxes;
    std::vector<std::vector<QPointF>> meshMarks;
    std::optional<std::shared_future<void>> hold; // the mesh waits for it
    std::promise<void> meshing; // kept when a held mesh call starts
};

class FakeDetector final : public FaceTracker::Detector {
public:
    explicit FakeDetector(Scene& scene)
        : m_scene(scene)
    {
    }
    std::optional<Blaze::Face> find(const platform::BgraFrame&) override
    {
        const std::lock_guard lock(m_scene.mutex);
        ++m_scene.detections;
        if (!m_scene.mesh)
            return std::nullopt;
        Blaze::Face face { boundsOf(*m_scene.mesh), {} };
        for (std::size_t k = 0; k < face.marks.size(); ++k)
            face.marks[k] = face.box.center() + QPointF(double(k), 0);
        return face;
    }

private:
    Scene& m_scene;
};

class FakeMesher final : public FaceTracker::Mesher {
public:
    explicit FakeMesher(Scene& scene)
        : m_scene(scene)
    {
    }
    std::optional<std::vector<Mesh::Point>> findWithDepth(
        const platform::BgraFrame&, const QRectF& box, std::span<const QPointF> marks) override
    {
        std::optional<std::shared_future<void>> hold;
        {
            const std::lock_guard lock(m_scene.mutex);
            hold = std::exchange(m_scene.hold, std::nullopt);
        }
        if (hold) {
            m_scene.meshing.set_value();
            hold->wait();
        }
        const std::lock_guard lock(m_scene.mutex);
        m_scene.meshBoxes.push_back(box);
        m_scene.meshMarks.emplace_back(marks.begin(), marks.end());
        return m_scene.mesh;
    }

private:
    Scene& m_scene;
};

struct Read {
    MouthPose pose;
    bool found;
};

class FaceTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { make(true, true); }

    void make(bool detector, bool mesher)
    {
        tracker.reset();
        tracker = std::make_unique<FaceTracker>(FaceTracker::Models {
            .detector = [this, detector]() -> std::unique_ptr<FaceTracker::Detector> {
                const std::lock_guard lock(scene.mutex);
                ++scene.detectorsMade;
                return detector ? std::make_unique<FakeDetector>(scene) : nullptr;
            },
            .mesher = [this, mesher]() -> std::unique_ptr<FaceTracker::Mesher> {
                const std::lock_guard lock(scene.mutex);
                ++scene.meshersMade;
                return mesher ? std::make_unique<FakeMesher>(scene) : nullptr;
            },
        });
        tracker->setOnRead([this](const MouthPose& pose, bool found) { reads.push_back({ pose, found }); });
    }

    void show(std::optional<std::vector<Mesh::Point>> mesh)
    {
        const std::lock_guard lock(scene.mutex);
        scene.mesh = std::move(mesh);
    }

    // Offers one frame and waits for its reading.
    Read frameAt(double t)
    {
        const std::size_t before = reads.size();
        tracker->take(frame, t);
        EXPECT_TRUE(veltrin::testing::waitUntil([&] { return reads.size() > before; }));
        EXPECT_EQ(reads.size(), before + 1);
        return reads.empty() ? Read {} : reads.back();
    }

    // The mouth displacement (canonical units) that reads as `jaw` without
    // filtering against a closed rest: 0.8 tanh(soft(drop / du / 0.17)).
    static double dropFor(double jaw) { return (std::atanh(jaw / 0.8) + 0.04) * 0.17 * eyeDistance; }

    Scene scene;
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(QImage(8, 8, QImage::Format_RGB32));
    std::vector<Read> reads;
    std::unique_ptr<FaceTracker> tracker;
};

TEST_F(FaceTrackerTest, TheFirstFrameWithAFaceReadsTheRestingMouth)
{
    show(faceMesh({ 0.5, 1.2 }));
    const Read first = frameAt(3);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.pose, MouthPose {});
}

TEST_F(FaceTrackerTest, EqualTimesTakeTheTargetsUnfiltered)
{
    show(faceMesh());
    (void)frameAt(2);
    show(faceMesh({ 0.3, dropFor(0.5) }));
    const Read open = frameAt(2);
    EXPECT_TRUE(open.found);
    EXPECT_NEAR(open.pose.jaw, 0.5, 1e-9);
    // The lips part with the jaw only; the width and the corners stay.
    EXPECT_NEAR(open.pose.apart, 0, 1e-12);
    EXPECT_NEAR(open.pose.round, 0, 1e-12);
    EXPECT_NEAR(open.pose.cornerL, 0, 1e-12);
    EXPECT_NEAR(open.pose.cornerR, 0, 1e-12);
}

struct DecayCase {
    const char* name;
    double lostAt; // seconds after the open frame
    double factor;
};

class FaceTrackerDecay : public FaceTrackerTest, public ::testing::WithParamInterface<DecayCase> { };

TEST_P(FaceTrackerDecay, ALostFaceDecaysThePose)
{
    show(faceMesh());
    (void)frameAt(10);
    show(faceMesh({ 0.3, dropFor(0.5) }));
    ASSERT_NEAR(frameAt(10).pose.jaw, 0.5, 1e-9);
    show(std::nullopt);
    const Read lost = frameAt(10 + GetParam().lostAt);
    EXPECT_FALSE(lost.found);
    EXPECT_NEAR(lost.pose.jaw, 0.5 * GetParam().factor, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Steps, FaceTrackerDecay,
    ::testing::Values(DecayCase { "oneTimeConstant", 0.15, std::exp(-1.0) },
        DecayCase { "stepCappedAtAQuarterSecond", 1.0, std::exp(-0.25 / 0.15) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceTrackerTest, AFrameOfferedWhileAnotherIsReadIsDropped)
{
    show(faceMesh());
    std::promise<void> release;
    scene.hold = release.get_future().share();
    std::future<void> meshing = scene.meshing.get_future();
    tracker->take(frame, 0);
    meshing.wait();
    tracker->take(frame, 0.04);
    release.set_value();
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return reads.size() == 1; }));

    (void)frameAt(0.08);
    EXPECT_EQ(reads.size(), 2U);
    const std::lock_guard lock(scene.mutex);
    EXPECT_EQ(scene.meshBoxes.size(), 2U);
}

TEST_F(FaceTrackerTest, FollowsTheLastMeshAndDetectsOnlyWhenFollowingFails)
{
    const std::vector<Mesh::Point> mesh = faceMesh();
    show(mesh);
    EXPECT_TRUE(frameAt(0).found);
    EXPECT_TRUE(frameAt(0.04).found);
    {
        const std::lock_guard lock(scene.mutex);
        EXPECT_EQ(scene.detections, 1);
        ASSERT_EQ(scene.meshBoxes.size(), 2U);
        EXPECT_EQ(scene.meshBoxes[1], boundsOf(mesh));
        EXPECT_EQ(
            scene.meshMarks[1], (std::vector<QPointF> { { mesh[33].x, mesh[33].y }, { mesh[263].x, mesh[263].y } }));
    }
    show(std::nullopt);
    EXPECT_FALSE(frameAt(0.08).found);
    show(mesh);
    EXPECT_TRUE(frameAt(0.12).found);
    const std::lock_guard lock(scene.mutex);
    EXPECT_EQ(scene.detections, 3); // the failed follow at 0.08 and the fresh start at 0.12
    EXPECT_EQ(scene.detectorsMade, 1);
    EXPECT_EQ(scene.meshersMade, 1);
}

TEST_F(FaceTrackerTest, AMeshOfAnotherSizeReadsNoFace)
{
    std::vector<Mesh::Point> mesh = faceMesh();
    mesh.pop_back();
    show(mesh);
    EXPECT_FALSE(frameAt(0).found);
}

struct MissingCase {
    const char* name;
    bool detector;
    bool mesher;
};

class FaceTrackerMissing : public FaceTrackerTest, public ::testing::WithParamInterface<MissingCase> { };

TEST_P(FaceTrackerMissing, EveryFrameReadsNoFaceAndTheModelIsNotRetried)
{
    make(GetParam().detector, GetParam().mesher);
    show(faceMesh({ 0.3, 2 }));
    for (const double t : { 0.0, 0.04, 0.08 }) {
        const Read read = frameAt(t);
        EXPECT_FALSE(read.found);
        EXPECT_EQ(read.pose, MouthPose {});
    }
    const std::lock_guard lock(scene.mutex);
    EXPECT_EQ(scene.detectorsMade, 1);
    EXPECT_EQ(scene.meshersMade, GetParam().detector ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Models, FaceTrackerMissing,
    ::testing::Values(MissingCase { "detector", false, true }, MissingCase { "mesh", true, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceTrackerTest, NoReadingArrivesAfterTheTrackerIsGone)
{
    show(faceMesh());
    tracker->take(frame, 0);
    tracker.reset();
    veltrin::testing::drainEvents();
    EXPECT_TRUE(reads.empty());
}

// ---- The tracker on the bundle's models

// A detector that finds a face of half the input's width in its middle.
veltrin::testing::TestModel middleFaceDetector()
{
    const std::vector<Blaze::Anchor> anchors = Blaze::anchors();
    std::vector<float> regressors(anchors.size() * 16, 0);
    std::vector<float> logits(anchors.size(), -10);
    std::size_t middle = 0;
    for (std::size_t n = 0; n < anchors.size(); ++n) {
        if (std::hypot(anchors[n][0] - 0.5, anchors[n][1] - 0.5)
            < std::hypot(anchors[middle][0] - 0.5, anchors[middle][1] - 0.5))
            middle = n;
    }
    float* r = regressors.data() + 16 * middle;
    r[0] = (0.5F - anchors[middle][0]) * 128;
    r[1] = (0.5F - anchors[middle][1]) * 128;
    r[2] = 64;
    r[3] = 64;
    const std::array<std::array<float, 2>, 6> marks { { { -0.2F, -0.1F }, { 0.2F, -0.1F }, { 0, 0 }, { 0, 0.2F },
        { -0.4F, 0 }, { 0.4F, 0 } } };
    for (std::size_t k = 0; k < marks.size(); ++k) {
        r[4 + 2 * k] = (0.5F + marks[k][0] * 0.5F - anchors[middle][0]) * 128;
        r[5 + 2 * k] = (0.5F + marks[k][1] * 0.5F - anchors[middle][1]) * 128;
    }
    logits[middle] = 5;
    return veltrin::testing::scriptedDetector(std::move(regressors), std::move(logits));
}

// A mesh that always sees the canonical face, 6 input pixels to a unit.
veltrin::testing::TestModel canonicalFaceMesh()
{
    std::vector<float> landmarks;
    for (const Vector3& a : canonicalFace({}))
        landmarks.insert(landmarks.end(), { float(96 + 6 * a[0]), float(96 - 6 * a[1]), float(-6 * a[2]) });
    return veltrin::testing::scriptedMesh(std::move(landmarks), { 1 });
}

class FaceTrackerBundle : public ::testing::Test {
protected:
    std::vector<Read> readFrames(int count)
    {
        FaceTracker tracker;
        std::vector<Read> reads;
        tracker.setOnRead([&](const MouthPose& pose, bool found) { reads.push_back({ pose, found }); });
        const platform::BgraFrame frame = platform::BgraFrame::fromImage(veltrin::testing::noise(256, 256, 4));
        for (int i = 0; i < count; ++i) {
            tracker.take(frame, 0.04 * i);
            EXPECT_TRUE(veltrin::testing::waitUntil([&] { return int(reads.size()) == i + 1; }));
        }
        return reads;
    }

    ModelBundle bundle;
};

TEST_F(FaceTrackerBundle, ReadsTheFaceThroughTheBundledDetectorAndMesh)
{
    bundle.put(QStringLiteral("BlazeFace"), middleFaceDetector());
    bundle.put(QStringLiteral("FaceMesh"), canonicalFaceMesh());
    const std::vector<Read> reads = readFrames(3);
    ASSERT_EQ(reads.size(), 3U);
    // Following crops about the last mesh's bounds rather than the detector's
    // box, so the same model answer lands a hair elsewhere: the mouth stays
    // at rest to within float rounding.
    for (const Read& read : reads) {
        EXPECT_TRUE(read.found);
        for (const double value :
            { read.pose.jaw, read.pose.apart, read.pose.round, read.pose.cornerL, read.pose.cornerR })
            EXPECT_NEAR(value, 0, 1e-3);
    }
}

TEST_F(FaceTrackerBundle, ABundleWithoutTheMeshReadsNoFace)
{
    bundle.put(QStringLiteral("BlazeFace"), middleFaceDetector());
    for (const Read& read : readFrames(2)) {
        EXPECT_FALSE(read.found);
        EXPECT_EQ(read.pose, MouthPose {});
    }
}

} // namespace
