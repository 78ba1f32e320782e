#pragma once
// What the painter draws from: the shown layout and its marks, the view's
// size and scale, the colours, and the motions of the pose, opacity, level
// bars, groups and cross, with the dial. Owned by the painter thread; the
// main thread changes it only through the changes it sends.

#include "overlay/light/NotchDial.hpp"
#include "overlay/light/NotchLayout.hpp"
#include "overlay/light/NotchMarks.hpp"
#include "overlay/light/NotchMotion.hpp"
#include "overlay/light/NotchPose.hpp"

#include <QSizeF>

#include <array>
#include <memory>
#include <optional>

namespace veltrin {

struct NotchLightState {
    static constexpr NotchMotion<2>::Vector restingGlyph { 0.6, 0.6 };
    static constexpr NotchMotion<2>::Vector restingDisc { 0.1, 0.1 };

    std::optional<NotchLayout> layout;
    std::shared_ptr<const NotchMarks::Image> marks;
    QSizeF size; // points
    double scale = 2; // pixels per point
    std::array<float, 4> tint {}; // premultiplied
    std::array<float, 4> ring {}; // premultiplied
    NotchMotion<8> pose { NotchPose {}.vector() };
    NotchMotion<2> opacity; // lane 0 is drawn
    NotchMotion<4> levels;
    NotchMotion<4> groups;
    NotchMotion<2> glyph { restingGlyph }; // lane 0 is drawn
    NotchMotion<2> disc { restingDisc }; // lane 0 is drawn
    NotchDial dial;

    // New motions at rest and a new dial; layout, marks, size, scale and
    // colours stay.
    void reset(double time);
    // The dial does not count.
    [[nodiscard]] bool isMoving() const;
};

} // namespace veltrin
