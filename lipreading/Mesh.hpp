#pragma once
// The face mesh: turns a detected face (its box and the detector's marks)
// into 468 face points with a relative depth. It cuts a square patch around
// the face, turned upright by the roll of marks 0 and 1, out of the frame,
// runs the model ("FaceMesh.mlmodelc" in the bundle's resources) on it and
// maps the model's points back.
//
// The model folder's "forward" takes
//   "image"      float16 [1, 192, 192, 3], R, G, B in 0 ... 1
// and gives
//   "landmarks"  float, at least 1404 values: 468 points × (x, y, z), x and y
//                in pixels of the 192 × 192 input, z in the same scale
//   "presence"   float, at least one value: the first is the probability
//                that a face is there.
//
// Contract
// - Points are where the model saw them: frame pixels without a square,
//   pixels relative to its top-left corner with one (as `Blaze::find` gives
//   the box and marks for that square); depth is in the same units, growing
//   away from the viewer.
// - `load` gives nothing when the bundle lacks the model or it does not load;
//   it runs on the accelerated path.
// - A call gives nothing, and leaves the mesh usable, for fewer than two
//   marks, a box or marks that are not finite or reach beyond 2^31 pixels,
//   a failing model, fewer than 1404 landmarks, no presence, or a presence
//   below 0.5.
// - Not reentrant: the input is allocated once and refilled by every call.

#include "lipreading/MouthCrop.hpp"
#include "platform/ml/Model.hpp"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <span>
#include <vector>

namespace veltrin {

class Mesh {
public:
    static constexpr int inputSide = 192;
    static constexpr int pointCount = 468;

    struct Point {
        double x;
        double y;
        double depth;
    };

    [[nodiscard]] static std::optional<Mesh> load();
    explicit Mesh(platform::Model model);

    [[nodiscard]] std::optional<std::vector<Point>> findWithDepth(const platform::BgraFrame& frame, const QRectF& box,
        std::span<const QPointF> marks, const std::optional<MouthCrop::Square>& within = std::nullopt);
    [[nodiscard]] std::optional<std::vector<QPointF>> find(const platform::BgraFrame& frame, const QRectF& box,
        std::span<const QPointF> marks, const std::optional<MouthCrop::Square>& within = std::nullopt);

    // Fills `input` (192 × 192 × 3 values, R, G, B / 255 rounded to half
    // precision) with the patch of `side` pixels about `centre`, turned by
    // `turn` radians.
    static void cut(const platform::BgraFrame& frame, QPointF centre, double side, double turn,
        const std::optional<MouthCrop::Square>& within, std::span<float> input);

private:
    platform::Model m_model;
    std::optional<platform::Features> m_input; // made on the first call
};

} // namespace veltrin
