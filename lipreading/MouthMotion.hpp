#pragma once
// The mouth half of the level meter for one take: successive faces become
// three motion bands in 0 ... 1: how fast the lips open and close, how fast
// the mouth widens and narrows, and how fast the lips thicken and thin.
//
// A plain value owned by the capture's per-take state and read once per
// sampled frame, in frame order, on the frame queue; a take starts with a new
// one. A frame without a face lets the bands fall back towards 0, and motion
// resumes from the second frame after the face returns. A frame time that
// does not advance leaves everything as it was.

#include "lipreading/ActivityBands.hpp"
#include "lipreading/Face.hpp"

#include <optional>

namespace veltrin {

class MouthMotion {
public:
    // `time` is the frame's presentation time in seconds; gives the new bands.
    ActivityBands::Bands read(const std::optional<Face>& face, double time);

    [[nodiscard]] const ActivityBands::Bands& bands() const { return m_bands; }

private:
    std::optional<std::array<double, 3>> m_previous; // opening, width, thickness of the last face
    std::optional<double> m_timestamp; // seconds, the last frame taken into account
    ActivityBands::Bands m_bands = ActivityBands::silence;
};

} // namespace veltrin
