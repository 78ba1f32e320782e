/*
 * Looks up the interface colours for one appearance, flattens the panel colour and builds the
 * cache key.
 */
#include "ui/Palette.hpp"

#include "platform/ui/NamedColors.hpp"
#include "ui/Surface.hpp"

namespace veltrin {

Palette::Palette(bool dark, const QColor& accentColor, double scale)
    : dark(dark)
    , scale(scale)
{
    page = Surface::color(Surface::Name::page, dark).toRgb();
    const QColor fill = Surface::color(Surface::Name::fill, dark).toRgb();
    const float a = fill.alphaF();
    // Source-over blending per channel: a fill of 1.0 at alpha 0.25 over a page of 0.2 gives 0.2 ×
    // 0.75 + 0.25 = 0.4.
    panel = QColor::fromRgbF(page.redF() * (1 - a) + fill.redF() * a, page.greenF() * (1 - a) + fill.greenF() * a,
        page.blueF() * (1 - a) + fill.blueF() * a, 1.0f);
    edge = Surface::color(Surface::Name::edge, dark);
    rim = Surface::color(Surface::Name::rim, dark);
    control = Surface::color(Surface::Name::control, dark);
    tertiary = platform::namedColor(platform::NamedColor::tertiaryLabel, dark);
    silhouette = platform::namedColor(platform::NamedColor::label, dark);
    // Multiplied, so the label colour's own transparency still counts.
    silhouette.setAlphaF(silhouette.alphaF() * 0.08f);
    accent = accentColor.toRgb();
}

QString Palette::key() const
{
    QString scaleText = QString::number(scale, 'g', 15);
    // Whole scales get a decimal part: 2 becomes "2.0", while 1.5 stays as it is.
    if (!scaleText.contains(u'.') && !scaleText.contains(u'e'))
        scaleText += QStringLiteral(".0");
    // HexArgb puts the accent's alpha into the key too.
    return (dark ? QStringLiteral("dark") : QStringLiteral("light")) + u'|' + scaleText + u'|'
        + accent.name(QColor::HexArgb);
}

} // namespace veltrin
