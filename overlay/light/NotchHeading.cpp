/*
 * Paints the heading in up to two passes from the same origin: the whole text with a tinted pen,
 * then, while there is a shine centre, again with a white gradient pen. The setters drop equal
 * values and otherwise schedule a repaint through update(). A new text also changes the implicit
 * width, while the implicit height comes from the font in the constructor.
 */
#include "overlay/light/NotchHeading.hpp"

#include "overlay/light/NotchChinState.hpp"
#include "overlay/light/NotchMeasure.hpp"
#include "ui/SceneTokens.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace veltrin {

NotchHeading::NotchHeading(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setImplicitHeight(QFontMetricsF(NotchMeasure::headingFont()).height());
}

void NotchHeading::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setImplicitWidth(NotchMeasure::headingWidth(text));
    update();
    emit textChanged();
}

void NotchHeading::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
    emit tintChanged();
}

void NotchHeading::setGlint(double glint)
{
    if (glint == m_glint)
        return;
    m_glint = glint;
    update();
    emit glintChanged();
}

void NotchHeading::paint(QPainter* painter)
{
    const QFont& font = NotchMeasure::headingFont();
    const QFontMetricsF metrics(font);
    const double textWidth = NotchMeasure::headingWidth(m_text);
    // drawText() takes the baseline, so the ascent is added to the top edge of the centred line.
    const QPointF origin((width() - textWidth) / 2, (height() - metrics.height()) / 2 + metrics.ascent());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font);
    painter->setPen(SceneTokens::mix(m_tint, Qt::white, 0.75));
    painter->drawText(origin, m_text);
    const auto centre = NotchChinState::shineCentre(m_glint);
    // An empty heading leaves the gradient no width to span.
    if (!centre || textWidth <= 0)
        return;
    QLinearGradient band(origin.x(), 0, origin.x() + textWidth, 0);
    // QGradient accepts positions from 0 to 1 only, while the shine's centre runs past both ends
    // of the text.
    const auto stop = [](double at) { return std::clamp(at, 0.0, 1.0); };
    band.setColorAt(stop(*centre - 0.15), QColor(255, 255, 255, 0));
    band.setColorAt(stop(*centre), QColor(255, 255, 255));
    band.setColorAt(stop(*centre + 0.15), QColor(255, 255, 255, 0));
    // Text drawn with a gradient pen fills each glyph with the gradient.
    painter->setPen(QPen(QBrush(band), 0));
    painter->drawText(origin, m_text);
}

} // namespace veltrin
