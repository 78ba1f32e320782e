/*
 * Turns a face box in a camera frame into a small grey crop in a fixed pose. `square` picks a
 * search area about the box, `measure` finds the mesh in it, `anchors` reduces the mesh to five
 * points, `fit` solves for the map from template to frame, and `cut` samples grey pixels through
 * that map. The steps share no state: results pass from one to the next as values, and an empty
 * optional leaves the next step without input. Coordinates are bounded before the integer
 * conversions that depend on them.
 */
#include "lipreading/MouthCrop.hpp"

#include "lipreading/Blaze.hpp"
#include "lipreading/Mesh.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin::MouthCrop {

namespace {

// Box and square coordinates stay below this magnitude.
constexpr double coordinateBound = 32767;
// Fitted corners stay below this magnitude.
constexpr double cornerBound = 1'000'000;

struct Bounds {
    double minX, minY, maxX, maxY;
};

// The face box's edges, when each is finite.
std::optional<Bounds> edges(const QRectF& face)
{
    // A NaN has to be caught here, because the min and max below would pass it on or drop it
    // depending on argument order.
    for (const double edge : { face.left(), face.right(), face.top(), face.bottom() }) {
        if (!std::isfinite(edge))
            return std::nullopt;
    }
    // A rectangle with negative width or height has its edges swapped, so both are ordered here.
    return Bounds { std::min(face.left(), face.right()), std::min(face.top(), face.bottom()),
        std::max(face.left(), face.right()), std::max(face.top(), face.bottom()) };
}

bool bounded(const Bounds& edges)
{
    return std::abs(edges.minX) < coordinateBound && std::abs(edges.minY) < coordinateBound
        && std::abs(edges.maxX) < coordinateBound && std::abs(edges.maxY) < coordinateBound;
}

// Halves to even.
Bounds rounded(const Bounds& edges)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    return { std::nearbyint(edges.minX), std::nearbyint(edges.minY), std::nearbyint(edges.maxX),
        std::nearbyint(edges.maxY) };
}

} // namespace

std::optional<Square::Clipped> Square::within(qint64 width, qint64 height) const
{
    // Right and bottom are exclusive, so equal edges mean an empty overlap.
    const Clipped clipped { std::max<qint64>(left, 0), std::max<qint64>(top, 0), std::min(width, left + side),
        std::min(height, top + side) };
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom)
        return std::nullopt;
    return clipped;
}

QPointF Fit::source(QPointF templatePoint) const
{
    const QPointF d = templatePoint - to;
    return { from.x() + a * d.x() + b * d.y(), from.y() + a * d.y() - b * d.x() };
}

std::array<QPointF, 4> Fit::corners() const
{
    // `corner` is the centre of the first pixel, so the outline starts half a pixel before it and
    // ends half a pixel past the last centre, at 95 + 0.5.
    return { source(corner + QPointF(-0.5, -0.5)), source(corner + QPointF(95.5, -0.5)),
        source(corner + QPointF(95.5, 95.5)), source(corner + QPointF(-0.5, 95.5)) };
}

std::optional<Square> square(const QRectF& face, QSize frame)
{
    const std::optional<Bounds> raw = edges(face);
    if (!raw || !bounded(*raw))
        return std::nullopt;
    const Bounds whole = rounded(*raw);
    const auto minX = qint64(whole.minX);
    const auto minY = qint64(whole.minY);
    const auto maxX = qint64(whole.maxX);
    const auto maxY = qint64(whole.maxY);
    // Twice the longer edge leaves room around the face, and makes the side even.
    const qint64 side = 2 * std::max(maxX - minX, maxY - minY);
    // Rejects a box that rounds to nothing and one longer than the frame's longer edge.
    if (side < 1 || side > 2 * qint64(std::max(frame.width(), frame.height())))
        return std::nullopt;
    // Halves towards minus infinity, where plain division would truncate towards 0 and shift
    // squares that start left of or above the frame. A face from 10 to 21 across and 0 to 20 down
    // has side 40: left is halved(-9) = -5 and top is halved(-20) = -10.
    const auto halved = [](qint64 value) { return value >= 0 ? value / 2 : -((1 - value) / 2); };
    return Square { halved(minX + maxX - side), halved(minY + maxY - side), side };
}

std::optional<std::vector<QPointF>> measure(
    const platform::BgraFrame& frame, const QRectF& face, const Square& square, Blaze& blaze, Mesh& mesh)
{
    const std::optional<Blaze::Face> found = blaze.find(frame, square);
    if (!found)
        return std::nullopt;
    std::optional<std::vector<QPointF>> points = mesh.find(frame, found->box, found->marks, square);
    if (!points || points->empty())
        return std::nullopt;
    const QPointF origin(double(square.left), double(square.top));
    // The mesh points are relative to the square, so the face box is moved there too before they
    // are compared.
    const QRectF box = face.translated(-origin).normalized();
    double minX = points->front().x(), maxX = minX, minY = points->front().y(), maxY = minY;
    for (const QPointF& point : *points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    const double width = std::min(maxX, box.right()) - std::max(minX, box.left());
    const double height = std::min(maxY, box.bottom()) - std::max(minY, box.top());
    if (!(width > 0 && height > 0))
        return std::nullopt;
    const double inter = width * height;
    const double meshArea = (maxX - minX) * (maxY - minY);
    // Intersection over union: two 100 × 100 boxes shifted by 50 pixels give 5000 / 15000 = 0.33
    // and pass, shifted by 60 they give 4000 / 16000 = 0.25 and fail. The negated comparison also
    // turns away NaN.
    if (!(inter / (meshArea + box.width() * box.height() - inter) >= 0.3))
        return std::nullopt;
    for (QPointF& point : *points)
        point += origin;
    return points;
}

std::optional<Anchors> anchors(std::span<const QPointF> mesh)
{
    if (mesh.size() != 468)
        return std::nullopt;
    Anchors chosen;
    // The order must match `reference`, since `fit` pairs points by index and the settle
    // operations take the first two as the eye corners.
    for (const std::size_t index : { 33, 263, 1, 61, 291 }) {
        const QPointF point = mesh[index];
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return std::nullopt;
        chosen.push_back(point);
    }
    return chosen;
}

// Least squares over centred points: a and b first describe the scaled rotation from frame to
// template, then dividing by n = a² + b² inverts it, because sampling goes from template to frame.
// A face twice the template's size gives a = 0.5, n = 0.25 and a stored a of 2, so one crop pixel
// steps two frame pixels.
std::optional<Fit> fit(std::span<const QPointF> anchors)
{
    if (anchors.size() != reference.size())
        return std::nullopt;
    QPointF from, to;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        from += anchors[i];
        to += reference[i];
    }
    from /= double(anchors.size());
    to /= double(reference.size());
    double s = 0, a = 0, b = 0;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const QPointF p = anchors[i] - from;
        const QPointF q = reference[i] - to;
        s += p.x() * p.x() + p.y() * p.y();
        a += q.x() * p.x() + q.y() * p.y();
        b += q.y() * p.x() - q.x() * p.y();
    }
    // The sum is 0 when the anchors all coincide, which leaves no scale to solve for.
    if (!(s > 0))
        return std::nullopt;
    a /= s;
    b /= s;
    const double n = a * a + b * b;
    if (!(n > 0 && std::isfinite(n)))
        return std::nullopt;
    const Fit result { from, to, a / n, b / n };
    // The map is affine, so every sampled position lies within these four corners and checking
    // them bounds the whole crop.
    for (const QPointF& point : result.corners()) {
        if (!(std::abs(point.x()) < cornerBound && std::abs(point.y()) < cornerBound))
            return std::nullopt;
    }
    return result;
}

std::optional<Box> stored(const QRectF& face)
{
    const std::optional<Bounds> raw = edges(face);
    if (!raw)
        return std::nullopt;
    const Bounds whole = rounded(*raw);
    // An empty box is refused because `carried` divides by a box's width and height.
    if (!bounded(whole) || !(whole.minX < whole.maxX && whole.minY < whole.maxY))
        return std::nullopt;
    return Box { QPointF((whole.minX + whole.maxX) / 2, (whole.minY + whole.maxY) / 2),
        QSizeF(whole.maxX - whole.minX, whole.maxY - whole.minY) };
}

std::optional<Region> grey(const platform::BgraFrame& frame, const std::optional<Square>& within)
{
    // Without a square, one as long as the frame's longer edge is clipped back to exactly the
    // whole frame.
    const Square square = within.value_or(Square { 0, 0, std::max(frame.width(), frame.height()) });
    const std::optional<Square::Clipped> clipped = square.within(frame.width(), frame.height());
    if (!clipped)
        return std::nullopt;
    Region region { int(clipped->left), int(clipped->top), int(clipped->right - clipped->left),
        int(clipped->bottom - clipped->top), {} };
    // Left uninitialised because the loop below writes every byte.
    region.grey = QByteArray(qsizetype(region.width) * region.height, Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(region.grey.data());
    for (int row = 0; row < region.height; ++row) {
        const std::uint8_t* pixel = frame.row(region.top + row) + 4 * qsizetype(region.left);
        // The weights for B, G and R add up to 32768, so the shift by 15 divides by their sum and
        // 16384 rounds to nearest; white stays 255.
        for (int column = 0; column < region.width; ++column, pixel += 4)
            *out++ = std::uint8_t((3735 * pixel[0] + 19235 * pixel[1] + 9798 * pixel[2] + 16384) >> 15);
    }
    return region;
}

QByteArray cut(const Region& region, const Fit& fit)
{
    QByteArray crop(cropBytes, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(crop.data());
    const auto* grey = reinterpret_cast<const std::uint8_t*>(region.grey.constData());
    const auto at = [&](qint64 column, qint64 row) -> double {
        if (column < 0 || column >= region.width || row < 0 || row >= region.height)
            return 0;
        return grey[row * region.width + column];
    };
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const QPointF position = fit.source(corner + QPointF(j, i));
            const double x0 = std::floor(position.x());
            const double y0 = std::floor(position.y());
            const double fx = position.x() - x0;
            const double fy = position.y() - y0;
            // Positions are frame pixels, while the region's bytes start at its own left and top.
            const qint64 column = qint64(x0) - region.left;
            const qint64 row = qint64(y0) - region.top;
            const double value = (1 - fy) * ((1 - fx) * at(column, row) + fx * at(column + 1, row))
                + fy * ((1 - fx) * at(column, row + 1) + fx * at(column + 1, row + 1));
            // The mix of four bytes stays within 0 to 255 apart from floating-point error; the cap
            // keeps an overshoot from wrapping round to 0.
            out[i * side + j] = std::uint8_t(std::min<long>(std::lround(value), 255));
        }
    }
    return crop;
}

std::optional<QByteArray> cut(
    const platform::BgraFrame& frame, const Square& within, const Fit& fit, const Region* reusing)
{
    // With a region given, neither the frame nor the square is read, so the caller must pass one
    // made from the same frame that covers the area the fit reaches.
    if (reusing)
        return cut(*reusing, fit);
    const std::optional<Region> region = grey(frame, within);
    if (!region)
        return std::nullopt;
    return cut(*region, fit);
}

} // namespace veltrin::MouthCrop
