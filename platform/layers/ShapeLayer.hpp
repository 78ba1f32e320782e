#pragma once
// A layer that draws a path: filled (non-zero winding unless "fillRule" is
// "even-odd"), then stroked between the fractions strokeStart…strokeEnd of its
// length. Platform defaults: fill black, no stroke, line width 1, butt caps,
// miter joins, miter limit 10 (the ratio of miter length to line width), dash
// lengths and phase in points.
//
// Keys beside Layer's: "path" QPainterPath, "fillColor" QColor, "fillRule"
// QString, "strokeColor" QColor (clear), "lineWidth" double, "strokeStart"
// double 0, "strokeEnd" double 1, "lineCap" QString ("butt", "round",
// "square"), "lineJoin" QString ("miter", "round", "bevel"), "miterLimit"
// double, "lineDashPhase" double, "lineDashPattern" QList<double>.

#include "platform/layers/Layer.hpp"

namespace veltrin::platform {

class ShapeLayer : public Layer {
public:
    [[nodiscard]] static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

    [[nodiscard]] QVariant defaultValue(QStringView key) const override;
    void drawOwn(QPainter& painter, double t) const override;

    void setPath(const QPainterPath& path) { setValue(u"path", QVariant::fromValue(path)); }
    void setFillColor(const QColor& c) { setValue(u"fillColor", c); }
    void setStrokeColor(const QColor& c) { setValue(u"strokeColor", c); }
    void setLineWidth(double w) { setValue(u"lineWidth", w); }
    void setStrokeStart(double f) { setValue(u"strokeStart", f); }
    void setStrokeEnd(double f) { setValue(u"strokeEnd", f); }
    void setLineCap(const QString& cap) { setValue(u"lineCap", cap); }
    void setLineJoin(const QString& join) { setValue(u"lineJoin", join); }
    void setLineDashPattern(const QList<double>& pattern)
    {
        setValue(u"lineDashPattern", QVariant::fromValue(pattern));
    }

    // The part of `path` between the fractions `start` and `end` of its
    // length (curves followed closely), as open subpaths.
    [[nodiscard]] static QPainterPath trimmed(const QPainterPath& path, double start, double end);
};

} // namespace veltrin::platform
