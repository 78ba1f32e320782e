/*
 * Turns a width and an item count into rectangles for the two layouts. card() and cardWidth()
 * build on columns(), while tile() and shelfContent() build on tileColumns(), which measures
 * shelf(). Nothing is cached, so a changed width or count counts from the next call.
 */
#include "achievements/BoardGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

int BoardGeometry::columns() const
{
    // One gap is added to the width because c cards have c - 1 gaps: at 500, 512 / 126 gives 4
    // columns, each 116 wide. The minimum of 1 keeps later divisions valid.
    return std::max(1, int(std::floor((width + gap) / (narrowestCard + gap))));
}

double BoardGeometry::cardWidth() const
{
    const int c = columns();
    return (width - (c - 1) * gap) / c;
}

QRectF BoardGeometry::card(int index) const
{
    const int c = columns();
    const double w = cardWidth();
    return { (w + gap) * (index % c), (index / c) * rowPitch, w, cardHeight };
}

QRectF BoardGeometry::preview() const
{
    return { width - previewWidth, 0, previewWidth, height };
}

QRectF BoardGeometry::shelf() const
{
    return { 0, 0, std::max(width - gap - previewWidth, narrowestShelf), height };
}

int BoardGeometry::tileColumns() const
{
    return std::max(1, int(std::floor((shelf().width() - 2 * margin + (tilePitch - tileSide)) / tilePitch)));
}

QRectF BoardGeometry::tile(int index) const
{
    const int t = tileColumns();
    // At board width 500 the shelf is 307: four tiles take 278 of the inner 279, and the spare 1
    // shifts them by 0.5.
    const double spare
        = std::max(shelf().width() - 2 * margin - (t * tileSide + (t - 1) * (tilePitch - tileSide)), 0.0);
    return { spare * 0.5 + margin + (index % t) * tilePitch, margin + (index / t) * tilePitch, tileSide, tileSide };
}

double BoardGeometry::shelfContent() const
{
    const int t = tileColumns();
    const int rows = (count + t - 1) / t;
    return rows * tileSide + 2 * margin + std::max(rows - 1, 0) * (tilePitch - tileSide);
}

QSizeF BoardGeometry::fitting(std::optional<double> proposal, double currentWidth, int count, AchievementsLayout layout)
{
    const bool counts = proposal && std::isfinite(*proposal);
    const double w = counts && *proposal >= narrowestCard ? *proposal : std::max(currentWidth, 500.0);
    double h = height;
    if (layout == AchievementsLayout::grid) {
        const int c = BoardGeometry { w, count }.columns();
        // Rounds up: 7 cards in 4 columns make 2 rows, 312 high.
        const int rows = (count + c - 1) / c;
        h = rows * cardHeight + std::max(rows - 1, 0) * gap;
    }
    return { counts ? *proposal : w, h };
}

} // namespace veltrin
