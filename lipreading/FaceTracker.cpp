/*
 * Turns camera frames into mouth poses on a serial queue and hands each result to the main queue.
 * A frame's mesh comes from the region of the previous mesh or, failing that, from a newly
 * detected face; it is then smoothed, fitted with a head pose, measured and filtered. That state
 * between frames is touched by the queued read alone and needs no lock, while the mutex guards the
 * busy flag that admits one frame at a time.
 */
#include "lipreading/FaceTracker.hpp"

#include "lipreading/FaceTrackerGeometry.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include <array>
#include <cmath>

namespace veltrin {

namespace {

class BundledDetector final : public FaceTracker::Detector {
public:
    explicit BundledDetector(Blaze blaze)
        : m_blaze(std::move(blaze))
    {
    }
    std::optional<Blaze::Face> find(const platform::BgraFrame& frame) override { return m_blaze.find(frame); }

private:
    Blaze m_blaze;
};

class BundledMesher final : public FaceTracker::Mesher {
public:
    explicit BundledMesher(Mesh mesh)
        : m_mesh(std::move(mesh))
    {
    }
    std::optional<std::vector<Mesh::Point>> findWithDepth(
        const platform::BgraFrame& frame, const QRectF& box, std::span<const QPointF> marks) override
    {
        return m_mesh.findWithDepth(frame, box, marks);
    }

private:
    Mesh m_mesh;
};

// A model maker called once, on first use; a null result stays null.
template <class Model> class Lazy {
public:
    explicit Lazy(std::function<std::unique_ptr<Model>()> make)
        : m_make(std::move(make))
    {
    }
    Model* get()
    {
        // Clearing the maker marks it as used, so a model that came back null is not loaded again
        // on each later frame.
        if (m_make) {
            m_model = m_make();
            m_make = nullptr;
        }
        return m_model.get();
    }

private:
    std::function<std::unique_ptr<Model>()> m_make;
    std::unique_ptr<Model> m_model;
};

constexpr std::size_t leftEyeCorner = 33; // the outer corners of the eyes
constexpr std::size_t rightEyeCorner = 263;

} // namespace

FaceTracker::Models FaceTracker::Models::bundled()
{
    return {
        .detector = []() -> std::unique_ptr<Detector> {
            std::optional<Blaze> blaze = Blaze::load();
            return blaze ? std::make_unique<BundledDetector>(std::move(*blaze)) : nullptr;
        },
        .mesher = []() -> std::unique_ptr<Mesher> {
            std::optional<Mesh> mesh = Mesh::load();
            return mesh ? std::make_unique<BundledMesher>(std::move(*mesh)) : nullptr;
        },
    };
}

// All per-frame state, from the face's mesh to the filtered pose values.
class FaceTracker::Reading {
public:
    explicit Reading(Models models)
        : m_detector(std::move(models.detector))
        , m_mesher(std::move(models.mesher))
    {
    }

    struct Result {
        MouthPose pose;
        bool found;
    };

    Result read(const platform::BgraFrame& frame, double t)
    {
        std::optional<std::vector<Mesh::Point>> mesh;
        if (m_last) {
            // The angle of the line from the first mark to the second is taken as the tilt of the
            // face, so swapping the corners would turn the crop upside down.
            const std::array<QPointF, 2> marks { QPointF((*m_last)[leftEyeCorner].x, (*m_last)[leftEyeCorner].y),
                QPointF((*m_last)[rightEyeCorner].x, (*m_last)[rightEyeCorner].y) };
            mesh = meshed(frame, boundsOf(*m_last), marks);
        }
        // Runs without a previous mesh and also when following it failed, so a lost face can be
        // found again within the same frame.
        if (!mesh) {
            if (Detector* detector = m_detector.get()) {
                if (const std::optional<Blaze::Face> face = detector->find(frame))
                    mesh = meshed(frame, face->box, face->marks);
            }
        }
        // Keeping the unsmoothed mesh lets the next crop follow the face without the filter's lag;
        // an absent one sends the next frame to the detector.
        m_last = std::move(mesh);

        // Called even without a mesh, because the null clears the smoothing state and the next
        // face then starts afresh.
        const auto smoothed = m_steadying.step(m_last ? &*m_last : nullptr, t);
        // Advances on failed frames too, since decay needs the step and the next reading must not
        // count the whole gap.
        const double dt = m_mapper.advance(t);
        if (smoothed) {
            if (const auto pose = HeadPose::fit(*smoothed)) {
                if (const auto measures = MouthMapper::measure(*pose, *smoothed)) {
                    m_mapper.filter(m_mapper.shape(*measures, dt, t), dt);
                    return { m_mapper.pose(), true };
                }
            }
        }
        m_mapper.decay(dt);
        return { m_mapper.pose(), false };
    }

private:
    // The mesh about a box in the whole frame; nothing for a box under 16
    // pixels a side or not finite, without a mesh model, or for a mesh of
    // another size.
    std::optional<std::vector<Mesh::Point>> meshed(
        const platform::BgraFrame& frame, const QRectF& box, std::span<const QPointF> marks)
    {
        if (!std::isfinite(box.width()) || !std::isfinite(box.height()) || box.width() < 16 || box.height() < 16)
            return std::nullopt;
        Mesher* mesher = m_mesher.get();
        if (mesher == nullptr)
            return std::nullopt;
        std::optional<std::vector<Mesh::Point>> points = mesher->findWithDepth(frame, box, marks);
        // The pose fit and the mouth measures index the mesh up to 463 unchecked and rely on this
        // test.
        if (points && points->size() != std::size_t(Mesh::pointCount))
            return std::nullopt;
        return points;
    }

    Lazy<Detector> m_detector;
    Lazy<Mesher> m_mesher;
    std::optional<std::vector<Mesh::Point>> m_last; // the unsmoothed mesh of the previous frame
    MarkSmoothing m_steadying;
    MouthMapper m_mapper;
};

FaceTracker::FaceTracker()
    : FaceTracker(Models::bundled())
{
}

FaceTracker::FaceTracker(Models models)
    : m_outlet(std::make_shared<Outlet>())
    , m_reading(std::make_unique<Reading>(std::move(models)))
    , m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("face.tracker")))
{
}

// Defined here because Reading and SerialQueue are incomplete in the header, where the unique
// pointers could not delete them.
FaceTracker::~FaceTracker() = default;

void FaceTracker::setOnRead(OnRead onRead)
{
    m_outlet->onRead = std::move(onRead);
}

void FaceTracker::take(platform::BgraFrame frame, double seconds)
{
    {
        const std::lock_guard lock(m_mutex);
        // Tested and set under one lock, so two threads offering frames together cannot both post
        // a read.
        if (m_busy)
            return;
        m_busy = true;
    }
    m_queue->post([this, frame = std::move(frame), seconds] {
        const Reading::Result result = m_reading->read(frame, seconds);
        {
            // Cleared before the result is posted, so a slow main thread does not hold back the
            // next frame.
            const std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        // The weak pointer lets a result that arrives after the tracker is gone find no outlet and
        // do nothing.
        platform::MainQueue::async([outlet = std::weak_ptr(m_outlet), result] {
            const std::shared_ptr<Outlet> alive = outlet.lock();
            if (alive && alive->onRead)
                alive->onRead(result.pose, result.found);
        });
    });
}

} // namespace veltrin
