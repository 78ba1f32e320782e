/*
 * Supplies the defaults of a path layer and paints it at a given time, fill first and stroke over
 * it. Colours, widths, fractions and dashes are read as presentation values at t, while fill rule,
 * cap and join come from the plain stored value. The fill covers the whole path; only the stroke
 * goes through trimmed().
 */
#include "platform/layers/ShapeLayer.hpp"

#include "platform/layers/LayerValue.hpp"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace veltrin::platform {

QVariant ShapeLayer::defaultValue(QStringView key) const
{
    // Built once, on the first call. Keys missing here fall through to Layer's own defaults.
    static const layervalue::Table defaults {
        { QStringLiteral("path"), QVariant::fromValue(QPainterPath()) },
        { QStringLiteral("fillColor"), QColor(Qt::black) },
        { QStringLiteral("fillRule"), QStringLiteral("non-zero") },
        { QStringLiteral("strokeColor"), QColor(Qt::transparent) },
        { QStringLiteral("lineWidth"), 1.0 },
        { QStringLiteral("strokeStart"), 0.0 },
        { QStringLiteral("strokeEnd"), 1.0 },
        { QStringLiteral("lineCap"), QStringLiteral("butt") },
        { QStringLiteral("lineJoin"), QStringLiteral("miter") },
        { QStringLiteral("miterLimit"), 10.0 },
        { QStringLiteral("lineDashPhase"), 0.0 },
        { QStringLiteral("lineDashPattern"), QVariant::fromValue(QList<double>()) },
    };
    const QVariant* found = layervalue::find(defaults, key);
    return found ? *found : Layer::defaultValue(key);
}

QPainterPath ShapeLayer::trimmed(const QPainterPath& path, double start, double end)
{
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    // The full range returns the path untouched, so true curves and closed subpaths survive; a
    // shorter range is flattened into line segments.
    if (start <= 0.0 && end >= 1.0)
        return path;
    QPainterPath out;
    if (end <= start)
        return out;
    // Length is summed over all subpaths, so the fractions run through them in order. With
    // subpaths of 100 and 300, the range 0.5 to 0.75 is 200 to 300, which lies wholly in the
    // second.
    const auto polygons = path.toSubpathPolygons();
    double total = 0;
    for (const auto& poly : polygons) {
        for (qsizetype i = 1; i < poly.size(); ++i)
            total += QLineF(poly[i - 1], poly[i]).length();
    }
    const double from = start * total;
    const double to = end * total;
    double walked = 0;
    for (const auto& poly : polygons) {
        // Reset for each subpath, so that its first visible piece starts with moveTo and no line
        // bridges the gap.
        bool drawing = false;
        for (qsizetype i = 1; i < poly.size(); ++i) {
            const QLineF segment(poly[i - 1], poly[i]);
            const double length = segment.length();
            const double a = walked;
            const double b = walked + length;
            // Advanced before the skip below, because segments outside the range still count
            // towards the distance. Skipping zero lengths also avoids dividing by zero.
            walked = b;
            if (b < from || a > to || length == 0)
                continue;
            // For a segment covering 20 to 60 and a range of 30 to 50, the piece runs from 0.25 to
            // 0.75 of the segment.
            const QPointF p = segment.pointAt(std::max(0.0, (from - a) / length));
            const QPointF q = segment.pointAt(std::min(1.0, (to - a) / length));
            if (!drawing) {
                out.moveTo(p);
                drawing = true;
            }
            out.lineTo(q);
        }
    }
    return out;
}

void ShapeLayer::drawOwn(QPainter& painter, double t) const
{
    QPainterPath path = presentationValue(u"path", t).value<QPainterPath>();
    if (path.isEmpty())
        return;
    const QColor fill = presentationValue(u"fillColor", t).value<QColor>();
    if (fill.alpha() > 0) {
        path.setFillRule(
            value(u"fillRule").toString() == QLatin1StringView("even-odd") ? Qt::OddEvenFill : Qt::WindingFill);
        painter.fillPath(path, fill);
    }
    const QColor stroke = presentationValue(u"strokeColor", t).value<QColor>();
    const double width = presentationValue(u"lineWidth", t).toDouble();
    // A pen of width 0 would draw a hairline in Qt, and the dash code below divides by the width,
    // so both need it positive.
    if (stroke.alpha() == 0 || width <= 0)
        return;
    const double start = presentationValue(u"strokeStart", t).toDouble();
    const double end = presentationValue(u"strokeEnd", t).toDouble();
    const QPainterPath visible = trimmed(path, start, end);
    if (visible.isEmpty())
        return;
    QPen pen(stroke, width);
    const QString cap = value(u"lineCap").toString();
    pen.setCapStyle(cap == QLatin1StringView("round") ? Qt::RoundCap
            : cap == QLatin1StringView("square")      ? Qt::SquareCap
                                                      : Qt::FlatCap);
    const QString join = value(u"lineJoin").toString();
    pen.setJoinStyle(join == QLatin1StringView("round") ? Qt::RoundJoin
            : join == QLatin1StringView("bevel")        ? Qt::BevelJoin
                                                        : Qt::SvgMiterJoin);
    // Qt measures the miter limit from the join point in line widths, the
    // platform as miter length over line width: half as much.
    pen.setMiterLimit(presentationValue(u"miterLimit", t).toDouble() / 2.0);
    const auto dashes = presentationValue(u"lineDashPattern", t).value<QList<double>>();
    // A pattern without a positive entry draws a solid line.
    if (!dashes.isEmpty() && std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; })) {
        // Qt's dash lengths are in line widths; ours are in points.
        QList<qreal> pattern;
        // At width 2 a single dash of 6 becomes 3, then 3, 3 once doubled. Negative entries count
        // as 0, and the phase is scaled the same way.
        for (double d : dashes)
            pattern.append(std::max(d, 0.0) / width);
        if (pattern.size() % 2 == 1)
            pattern += pattern; // an odd list repeats, so dashes and gaps alternate
        pen.setDashPattern(pattern);
        pen.setDashOffset(presentationValue(u"lineDashPhase", t).toDouble() / width);
    }
    painter.strokePath(visible, pen);
}

} // namespace veltrin::platform
