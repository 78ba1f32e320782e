#pragma once
// The camera half of the capture callback, on the frame queue ("camera.frames"):
// every frame goes to the live face picture's feed and, while the preview is
// on screen, to the preview; during a take frames are resampled onto the
// lip-reading grid of 25 per second, outside takes each frame is analysed
// while someone watches.
//
// The grid of a take starts at the capture time of its first frame with any
// non-zero blue, green or red byte (black warm-up frames are skipped), and so
// does the take's movie, which gets one picture per grid time. Each
// later frame fills every grid time up to its own time with whichever of the
// held (previous) frame and itself is nearer, a tie going to the held frame;
// so at 30 frames per second five of six frames fill a grid time, and a late
// frame can fill two. A frame is analysed at most once, however many grid
// times it fills.
//
// The analysis (look()): the face, its search square, the mesh, the face
// shape, the crop anchors and their fit; during a take the movie's crop moves
// to the mouth (a frame is analysed before it is filmed), the frame goes into
// the crop clip, the new crops to the streaming take, and the face to the
// mouth motion, whose bands go to `show`. A model that is missing, or a step
// that finds nothing, leaves the later steps with less; nothing here fails.
//
// All of `Tracking`'s frame fields, on the frame queue only; the outlets are
// called there and must not wait for another thread.

#include "dictation/Sighting.hpp"
#include "dictation/Tracking.hpp"
#include "lipreading/ActivityBands.hpp"
#include "platform/media/CaptureSession.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace veltrin::frames {

struct Outlets {
    std::function<void(const platform::CameraFrame&)> preview; // every frame while the preview is on screen
    std::function<void(std::optional<Sighting>)> draw; // the result of each analysis
    std::function<void(const ActivityBands::Bands&)> show; // the mouth bands of each analysis
};

// The grid's step: one twenty-fifth of a second.
[[nodiscard]] platform::MediaTime step();

// One grid time and whether the new frame (else the held one) fills it.
struct Fill {
    platform::MediaTime at;
    bool current = false;
    friend bool operator==(const Fill&, const Fill&) = default;
};
// The grid times up to `t` that a frame at `t` fills, after the held frame
// at `held`; `grid` moves on to the first grid time after `t`.
[[nodiscard]] std::vector<Fill> fill(
    platform::MediaTime& grid, const platform::MediaTime& held, const platform::MediaTime& t);

// Whether any pixel has a blue, green or red byte that is not 0; stops at the first.
[[nodiscard]] bool lit(const platform::BgraFrame& frame);

// One camera frame.
void capture(Tracking& tracking, const platform::CameraFrame& frame, const Outlets& outlets);

// The analysis of one frame taken at `when`; nothing when no face was found.
[[nodiscard]] std::optional<Sighting> look(
    Tracking& tracking, const platform::BgraFrame& frame, const platform::MediaTime& when, const Outlets& outlets);

} // namespace veltrin::frames
