#pragma once
// What one analysed camera frame shows the preview: the frame's size, the
// face box the detector found and, while the preview is on screen, the crop
// anchors, the mesh points (or the detector's face marks), the crop's outline
// and the grey mouth crop itself. All points are frame pixels, x to the right
// and y down from the frame's top-left corner. A plain value.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <vector>

namespace veltrin {

struct Sighting {
    QSize frame; // pixels
    QRectF box; // the face box
    std::vector<QPointF> landmarks; // the five crop anchors, or none
    std::vector<QPointF> blaze; // the mesh points, or the detector's six marks, or none
    std::vector<QPointF> window; // the crop's four corners, or none
    QImage cut; // the 96 × 96 grey crop (8-bit grey); null when absent
};

} // namespace veltrin
