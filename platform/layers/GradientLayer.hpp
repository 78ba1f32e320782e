#pragma once
// A layer filled with a gradient over its bounds: "colors" (QList<QColor>) at
// "locations" (QList<double> 0…1, evenly spaced when empty or of another
// count), from "startPoint" to "endPoint" (unit coordinates of the bounds;
// defaults (0.5, 0) and (0.5, 1)). "type" is "axial", "radial" (centre at the
// start point, the end point on the rim) or "conic" (around the start point,
// beginning toward the end point).

#include "platform/layers/Layer.hpp"

namespace veltrin::platform {

class GradientLayer : public Layer {
public:
    [[nodiscard]] static std::shared_ptr<GradientLayer> make() { return std::make_shared<GradientLayer>(); }

    [[nodiscard]] QVariant defaultValue(QStringView key) const override;
    void drawOwn(QPainter& painter, double t) const override;

    void setColors(const QList<QColor>& colors) { setValue(u"colors", QVariant::fromValue(colors)); }
    void setLocations(const QList<double>& locations) { setValue(u"locations", QVariant::fromValue(locations)); }
    void setStartPoint(const QPointF& p) { setValue(u"startPoint", p); }
    void setEndPoint(const QPointF& p) { setValue(u"endPoint", p); }
    void setType(const QString& type) { setValue(u"type", type); }
};

} // namespace veltrin::platform
