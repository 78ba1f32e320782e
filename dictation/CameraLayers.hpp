#pragma once
// What the camera preview draws: the newest camera frame, aspect-filled and
// mirrored so the user sees themselves as in a mirror, and above it what lip
// reading saw in the newest analysed frame:
//
//   | layer       | shows                                   | colour                          |
//   |-------------|-----------------------------------------|---------------------------------|
//   | `landmarks` | dots 3 points across at the crop anchors | quiet (white at opacity 0.4)    |
//   | `meshed`    | dots 2 points across at the mesh points | loud (pink)                     |
//   | `roi`       | the crop's outline, line width 1.5      | by state (paint())              |
//   | `box`       | the face box's outline, line width 1    | quiet                           |
//   | `tile`      | the 96 × 96 crop, enlarged, pixels kept | border by state, width 1        |
//
// The tile is a square of round(0.33 × height) points, 12 points from the
// right and bottom edges, above the others; it hides while there is no crop.
// The state colour is red while a take records, else yellow while it is
// processed, else green. The marks always show the last drawn analysis; one
// without a face clears every mark and hides the tile.
//
// Coordinates are y-down points of the view. Main thread only.

#include "dictation/Sighting.hpp"
#include "platform/image/BgraFrame.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/ShapeLayer.hpp"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <span>

namespace veltrin {

class CameraLayers {
public:
    CameraLayers();

    // The tree a preview shows.
    [[nodiscard]] const std::shared_ptr<platform::Layer>& root() const { return m_root; }

    // Lays the layers out over a view of `size`.
    void layout(const QSizeF& size);
    // Shows the newest camera frame (sharing its pixels).
    void picture(const platform::BgraFrame& frame);
    // Shows one analysis; nothing clears the marks.
    void draw(const std::optional<Sighting>& sighting);
    // Recolours the outline and the tile's border for the take's state.
    void paint(bool recording, bool processing);

    // Where a point of a frame lands in a view the frame fills (aspect fill,
    // centred), mirrored left to right when asked.
    [[nodiscard]] static QPointF place(QPointF point, QSizeF frame, QSizeF view, bool mirrored);
    // Dots of diameter `across` centred on the placed points; none without points.
    [[nodiscard]] QPainterPath spots(std::span<const QPointF> points, QSizeF frame, double across) const;
    // A closed path through the placed points; empty without points.
    [[nodiscard]] QPainterPath outline(std::span<const QPointF> points, QSizeF frame) const;

    [[nodiscard]] static QColor quiet();
    [[nodiscard]] static QColor loud();
    static constexpr double margin = 12;

    const std::shared_ptr<platform::Layer> video = platform::Layer::make();
    const std::shared_ptr<platform::ShapeLayer> landmarks = platform::ShapeLayer::make();
    const std::shared_ptr<platform::ShapeLayer> meshed = platform::ShapeLayer::make();
    const std::shared_ptr<platform::ShapeLayer> roi = platform::ShapeLayer::make();
    const std::shared_ptr<platform::ShapeLayer> box = platform::ShapeLayer::make();
    const std::shared_ptr<platform::Layer> tile = platform::Layer::make();

private:
    void fillVideo();

    std::shared_ptr<platform::Layer> m_root = platform::Layer::make();
    QSizeF m_size;
    QSizeF m_frame; // of the newest picture
};

} // namespace veltrin
