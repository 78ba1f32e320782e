/*
 * Draws text as a filled glyph path, since a path can take a gradient brush. Each property change
 * measures the text again and schedules a repaint.
 */
#include "platform/ui/GradientText.hpp"

#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace veltrin::platform {

GradientText::GradientText(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &GradientText::changed, this, [this] {
        resize();
        update();
    });
    resize();
}

void GradientText::resize()
{
    const QFontMetricsF metrics(TypeScale::font(m_pixelSize, QFont::Weight(m_weight)));
    // The extra 2 leaves one unit on either side; paint() starts the text at x = 1 to match.
    setImplicitSize(std::ceil(metrics.horizontalAdvance(m_text)) + 2, std::ceil(metrics.height()));
}

void GradientText::paint(QPainter* painter)
{
    if (m_text.isEmpty() || m_colors.isEmpty())
        return;
    const QFont font = TypeScale::font(m_pixelSize, QFont::Weight(m_weight));
    const QFontMetricsF metrics(font);
    QPainterPath glyphs;
    glyphs.addText(QPointF(1, (height() - metrics.height()) / 2 + metrics.ascent()), font, m_text);
    const double w = width();
    // Half the rise across the width: at width 100 and 45 degrees, the line runs from 50 below the
    // middle to 50 above.
    const double tilt = w * std::tan(m_angle * std::numbers::pi / 180.0) / 2.0;
    QLinearGradient gradient(QPointF(0, height() / 2 + tilt), QPointF(w, height() / 2 - tilt));
    // Three colours land at 0, 0.5 and 1; a single one goes to 0, avoiding a division by zero.
    for (qsizetype i = 0; i < m_colors.size(); ++i)
        gradient.setColorAt(m_colors.size() == 1 ? 0.0 : double(i) / double(m_colors.size() - 1), m_colors[i]);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(glyphs, gradient);
}

} // namespace veltrin::platform
