#pragma once
// The face detector: finds the most prominent face in a camera frame, or in
// a search square of one, and gives its box and six face marks in pixels.
// The model ("BlazeFace.mlmodelc" in the bundle's resources) maps a 128 × 128
// picture to raw regressions and scores; sampling, the anchor table, decoding
// and merging are ours.
//
// The model folder's "forward" takes
//   "frame"           uint8 [1, 128, 128, 4], the sampled B, G, R, A bytes
// and gives
//   "regressors"      float, 896 × 16 values, anchor-major: box x, y offset,
//                     width, height, then six marks as (x, y) offsets, all in
//                     input pixels
//   "classificators"  float, 896 score logits in anchor order.
//
// Contract
// - `load` gives nothing when the bundle lacks the model or it does not load;
//   it runs on the processor alone.
// - `find` gives nothing, and leaves the detector usable, when the model
//   fails or answers with other sizes, when no anchor scores 0.5, and when the
//   merged box or a mark is not finite or the top box is empty.
// - Not reentrant: the input is allocated once and refilled by every call.
//   One owner calls it from one serial queue.

#include "lipreading/MouthCrop.hpp"
#include "platform/ml/Model.hpp"

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

class Blaze {
public:
    static constexpr int inputSide = 128;
    static constexpr int anchorCount = 896;
    static constexpr int regressorsPerAnchor = 16;

    struct Face {
        QRectF box;
        std::array<QPointF, 6> marks;
    };

    // In unit coordinates of the input: x1, y1, x2, y2, then the six marks.
    struct Unit {
        std::array<float, 4> box;
        std::array<std::array<float, 2>, 6> marks;
    };

    using Anchor = std::array<float, 2>;

    [[nodiscard]] static std::optional<Blaze> load();
    explicit Blaze(platform::Model model);

    // Without a square the result is in frame pixels; with one, in pixels
    // relative to its top-left corner, and frame pixels outside it read black.
    [[nodiscard]] std::optional<Face> find(
        const platform::BgraFrame& frame, const std::optional<MouthCrop::Square>& within = std::nullopt);

    // Strides 8, 16, 16, 16 with two anchors per cell per layer: 512 anchors
    // of stride 8, then 384 of stride 16; centres at cell middles.
    [[nodiscard]] static std::vector<Anchor> anchors();
    // Fills `input` (128 × 128 × 4 bytes) with the frame or square, centred
    // and padded to a square, sampled bilinearly; alpha is 255.
    static void sample(const platform::BgraFrame& frame, const std::optional<MouthCrop::Square>& within,
        std::span<std::uint8_t> input);
    // Decodes every anchor and merges the candidates that overlap the best
    // one by an IoU above 0.3 into their score-weighted mean.
    [[nodiscard]] static std::optional<Unit> suppress(
        std::span<const Anchor> anchors, std::span<const float> regressors, std::span<const float> classificators);

private:
    platform::Model m_model;
    std::vector<Anchor> m_anchors;
    std::optional<platform::Features> m_input; // made on the first call
};

} // namespace veltrin
