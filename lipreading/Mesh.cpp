/*
 * Cuts a tilted square around a face out of a frame, runs the face model on it and carries the
 * landmarks back to frame pixels. The cut and the way back share one centre, side and turn, and
 * must keep using the same mapping or the points drift off the face. The input buffer is kept
 * between calls and overwritten by each, so calls on one Mesh must not overlap.
 */
#include "lipreading/Mesh.hpp"

#include "lipreading/Sampling.hpp"
#include "platform/core/Bundle.hpp"

#include <QDir>

#include <cmath>

namespace veltrin {

namespace {

const QString imageFeature = QStringLiteral("image");

// Every sampling position of a patch within this many pixels of the origin
// stays far inside 64-bit integers.
constexpr double farthest = double(qint64(1) << 31);

} // namespace

std::optional<Mesh> Mesh::load()
{
    const platform::Bundle bundle = platform::Bundle::main();
    if (bundle.path().isEmpty())
        return std::nullopt;
    const QString folder = bundle.resources() + QStringLiteral("/FaceMesh.mlmodelc");
    if (!QDir(folder).exists())
        return std::nullopt;
    // A load that throws ends as an absent mesh, the same result as a missing folder.
    try {
        return Mesh(platform::Model::load(folder, platform::ComputeUnits::accelerated));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Mesh::Mesh(platform::Model model)
    : m_model(std::move(model))
{
}

void Mesh::cut(const platform::BgraFrame& frame, QPointF centre, double side, double turn,
    const std::optional<MouthCrop::Square>& within, std::span<float> input)
{
    const sampling::Searched region = within
        ? sampling::Searched { within->left, within->top, within->side, within->side }
        : sampling::Searched { 0, 0, frame.width(), frame.height() };
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    float* out = input.data();
    for (int i = 0; i < inputSide; ++i) {
        // Runs from −0.5 to just under 0.5 across the square, and findWithDepth inverts exactly
        // this formula for the landmarks.
        const double v = double(i) / inputSide - 0.5;
        for (int j = 0; j < inputSide; ++j) {
            const double u = double(j) / inputSide - 0.5;
            const double x = centre.x() + side * (u * c - v * s);
            const double y = centre.y() + side * (u * s + v * c);
            // The sample holds blue first, while the model input is written red, green, blue and
            // divided by 255.
            const std::array<double, 3> bgr = sampling::bilinear(frame, region, x, y);
            *out++ = sampling::toHalf(bgr[2] / 255);
            *out++ = sampling::toHalf(bgr[1] / 255);
            *out++ = sampling::toHalf(bgr[0] / 255);
        }
    }
}

std::optional<std::vector<Mesh::Point>> Mesh::findWithDepth(const platform::BgraFrame& frame, const QRectF& box,
    std::span<const QPointF> marks, const std::optional<MouthCrop::Square>& within)
{
    if (marks.size() < 2)
        return std::nullopt;
    const QPointF centre = box.center();
    // A box of 100 by 120 gives a square of side 180, which leaves room around the face when it is
    // tilted.
    const double side = 1.5 * std::max(box.width(), box.height());
    // Level marks give 0; as y points down, a second mark 10 pixels right of the first and 10
    // below it gives 45 degrees.
    const double turn = std::atan2(marks[1].y() - marks[0].y(), marks[1].x() - marks[0].x());
    // The comparisons are negated so that NaN fails them too. A corner of the turned square lies
    // about 0.71 × side from the centre, so centre plus side bounds each sampled position.
    if (!std::isfinite(turn) || !(std::abs(side) < farthest) || !(std::abs(centre.x()) + std::abs(side) < farthest)
        || !(std::abs(centre.y()) + std::abs(side) < farthest))
        return std::nullopt;
    if (within
        && (within->side < 1 || double(std::abs(within->left)) >= farthest || double(std::abs(within->top)) >= farthest
            || double(within->side) >= farthest))
        return std::nullopt;
    // Allocated on the first call and then reused; cut rewrites each of its values, so nothing of
    // the previous frame remains.
    if (!m_input)
        m_input = platform::Features { { imageFeature,
            platform::MLArray::halves(
                { 1, inputSide, inputSide, 3 }, std::vector<float>(std::size_t(inputSide * inputSide * 3))) } };
    cut(frame, centre, side, turn, within, m_input->at(imageFeature).writableFloats());
    platform::Features outputs;
    try {
        outputs = m_model.predict(*m_input);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto landmarks = outputs.find(QStringLiteral("landmarks"));
    const auto presence = outputs.find(QStringLiteral("presence"));
    if (landmarks == outputs.end() || presence == outputs.end())
        return std::nullopt;
    const std::vector<float>& values = landmarks->second.floats();
    const std::vector<float>& present = presence->second.floats();
    // Three values per point must be there before the loop reads them, and a presence that is NaN
    // counts as no face.
    if (values.size() < std::size_t(3 * pointCount) || present.empty() || !(present.front() >= 0.5F))
        return std::nullopt;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    std::vector<Point> points;
    points.reserve(pointCount);
    for (std::size_t k = 0; k < std::size_t(pointCount); ++k) {
        // Landmarks come in input pixels: one at half of inputSide gives 0 and lands on the
        // centre. Depth gets the same scale but no offset or turn, because the rotation lies in
        // the image plane.
        const double a = double(values[3 * k]) / inputSide - 0.5;
        const double b = double(values[3 * k + 1]) / inputSide - 0.5;
        points.push_back({ centre.x() + side * (a * c - b * s), centre.y() + side * (a * s + b * c),
            side * double(values[3 * k + 2]) / inputSide });
    }
    return points;
}

std::optional<std::vector<QPointF>> Mesh::find(const platform::BgraFrame& frame, const QRectF& box,
    std::span<const QPointF> marks, const std::optional<MouthCrop::Square>& within)
{
    // Runs the full search and drops the depth, so both methods accept and refuse the same faces.
    const auto points = findWithDepth(frame, box, marks, within);
    if (!points)
        return std::nullopt;
    std::vector<QPointF> flat;
    flat.reserve(points->size());
    for (const Point& point : *points)
        flat.emplace_back(point.x, point.y);
    return flat;
}

} // namespace veltrin
