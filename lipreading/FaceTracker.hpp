#pragma once
// The live face tracker: reads the user's mouth from raw camera frames as a
// mouth pose for the live mouth picture, with whether a face was read in the
// frame. It detects the face once, then follows it from the previous frame's
// mesh, smooths the mesh, removes the head's pose and measures the mouth
// against the resting mouth it learns (see FaceTrackerGeometry.hpp).
//
// Contract
// - `take` may be called from any thread and returns at once. One frame is
//   read at a time: a frame offered while another is being read is dropped,
//   not queued, so the tracker runs at the rate it can sustain.
// - Frames are read on the serial queue "face.tracker"; the frame's owner
//   keeps its pixels alive until the read is done (copies share it).
// - `onRead` is set and called on the main thread, once for every frame
//   read, after the tracker is ready for the next one. Nothing is called
//   after the tracker is destroyed; the destructor waits for the frame being
//   read. A camera callback that may still be running when the owner lets go
//   must hold the tracker alive itself (a shared pointer it captures), since
//   `take` must not race the destructor.
// - The detector and the mesh are made on the first frame that needs them; a
//   model that cannot be made stays absent for the tracker's life, and every
//   frame then reads no face: found is false and the pose decays to rest.

#include "lipreading/Blaze.hpp"
#include "lipreading/Mesh.hpp"
#include "lipreading/MouthPose.hpp"
#include "platform/image/BgraFrame.hpp"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

namespace platform {
class SerialQueue;
}

class FaceTracker final {
public:
    // What the tracker needs of the face detector and the face mesh.
    class Detector {
    public:
        virtual ~Detector() = default;
        // The most prominent face in the whole frame, in frame pixels.
        [[nodiscard]] virtual std::optional<Blaze::Face> find(const platform::BgraFrame& frame) = 0;
    };
    class Mesher {
    public:
        virtual ~Mesher() = default;
        // The 468 mesh points with depth, in frame pixels.
        [[nodiscard]] virtual std::optional<std::vector<Mesh::Point>> findWithDepth(
            const platform::BgraFrame& frame, const QRectF& box, std::span<const QPointF> marks)
            = 0;
    };

    // Each maker is called on the tracker's queue at most once; null means
    // the model is not available.
    struct Models {
        std::function<std::unique_ptr<Detector>()> detector;
        std::function<std::unique_ptr<Mesher>()> mesher;

        // The detector and the mesh of the bundle.
        [[nodiscard]] static Models bundled();
    };

    using OnRead = std::function<void(const MouthPose& pose, bool found)>;

    FaceTracker();
    explicit FaceTracker(Models models);
    ~FaceTracker();
    FaceTracker(const FaceTracker&) = delete;
    FaceTracker& operator=(const FaceTracker&) = delete;

    // Main thread.
    void setOnRead(OnRead onRead);

    // A camera frame and its presentation time in seconds.
    void take(platform::BgraFrame frame, double seconds);

private:
    class Reading;
    struct Outlet {
        OnRead onRead; // main thread only
    };

    std::shared_ptr<Outlet> m_outlet;
    std::mutex m_mutex;
    bool m_busy = false; // guarded by m_mutex
    std::unique_ptr<Reading> m_reading; // only on m_queue
    std::unique_ptr<platform::SerialQueue> m_queue; // last: it drains before the rest goes
};

} // namespace veltrin
