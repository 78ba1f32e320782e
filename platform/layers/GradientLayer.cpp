/*
 * Paints a gradient across the layer's bounds. drawOwn() reads the properties as they appear at
 * time t, maps the unit points into the bounds, builds the Qt gradient for the type and fills the
 * rectangle; defaultValue() supplies what these keys hold when unset.
 */
#include "platform/layers/GradientLayer.hpp"

#include "platform/layers/LayerValue.hpp"

#include <QConicalGradient>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <memory>

namespace veltrin::platform {

QVariant GradientLayer::defaultValue(QStringView key) const
{
    // Built once, on the first call; keys not in the table go on to Layer.
    static const layervalue::Table defaults {
        { QStringLiteral("colors"), QVariant::fromValue(QList<QColor>()) },
        { QStringLiteral("locations"), QVariant::fromValue(QList<double>()) },
        { QStringLiteral("startPoint"), QPointF(0.5, 0.0) },
        { QStringLiteral("endPoint"), QPointF(0.5, 1.0) },
        { QStringLiteral("type"), QStringLiteral("axial") },
    };
    const QVariant* found = layervalue::find(defaults, key);
    return found ? *found : Layer::defaultValue(key);
}

void GradientLayer::drawOwn(QPainter& painter, double t) const
{
    const auto colors = presentationValue(u"colors", t).value<QList<QColor>>();
    if (colors.isEmpty())
        return;
    const QRectF b = presentationValue(u"bounds", t).toRectF();
    // Bounds at (10, 20) sized 200 × 100 turn the unit point (0.5, 1) into (110, 120).
    auto at = [&](const QPointF& unit) { return QPointF(b.x() + unit.x() * b.width(), b.y() + unit.y() * b.height()); };
    const QPointF start = at(presentationValue(u"startPoint", t).toPointF());
    const QPointF end = at(presentationValue(u"endPoint", t).toPointF());
    // Read without t, unlike the other properties. A type other than "radial" or "conic" draws as
    // linear.
    const QString type = value(u"type").toString();
    std::unique_ptr<QGradient> gradient;
    if (type == QLatin1StringView("radial"))
        gradient = std::make_unique<QRadialGradient>(start, QLineF(start, end).length());
    else if (type == QLatin1StringView("conic"))
        gradient = std::make_unique<QConicalGradient>(start, -QLineF(start, end).angle());
    else
        gradient = std::make_unique<QLinearGradient>(start, end);
    const auto locations = presentationValue(u"locations", t).value<QList<double>>();
    const bool given = locations.size() == colors.size();
    for (qsizetype i = 0; i < colors.size(); ++i) {
        // Three colours without matching locations land at 0, 0.5 and 1; a lone colour sits at 0,
        // which avoids dividing by zero. The clamp matters because Qt ignores stops outside 0…1.
        const double at = given ? locations[i] : (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
        gradient->setColorAt(std::clamp(at, 0.0, 1.0), colors[i]);
    }
    gradient->setSpread(QGradient::PadSpread);
    painter.fillRect(b, *gradient);
}

} // namespace veltrin::platform
