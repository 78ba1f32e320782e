/*
 * Supplies the fonts and adds up text advances into the widths of the label, the offer and the
 * badge line. The fonts are function statics, built on first use and then handed out by reference,
 * so callers share one object and the first call has to come once the GUI application exists. The
 * width functions get their fonts through the same accessors.
 */
#include "overlay/light/NotchMeasure.hpp"

#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace veltrin {

using platform::TypeScale;

const QFont& NotchMeasure::headingFont()
{
    static const QFont font = TypeScale::font(9, QFont::Bold, headingKern);
    return font;
}

const QFont& NotchMeasure::emojiFont()
{
    static const QFont font = TypeScale::font(13, QFont::Normal);
    return font;
}

const QFont& NotchMeasure::badgeTitleFont()
{
    static const QFont font = TypeScale::font(12, QFont::DemiBold);
    return font;
}

const QFont& NotchMeasure::badgeSubtitleFont()
{
    static const QFont font = TypeScale::font(12, QFont::Normal);
    return font;
}

const QFont& NotchMeasure::offerFont()
{
    static const QFont font = TypeScale::font(12, QFont::DemiBold);
    return font;
}

const QFont& NotchMeasure::labelFont()
{
    static const QFont font = TypeScale::font(12, QFont::Medium);
    return font;
}

double NotchMeasure::headingWidth(const QString& text)
{
    // The advance includes the kern: a heading of 20 characters gains 20 × 1.26 = 25.2.
    return QFontMetricsF(headingFont()).horizontalAdvance(text);
}

double NotchMeasure::offerButton(const NotchOfferContent& content)
{
    // A text 30.2 wide gives 31 + 24 = 55, while one 10 wide gives 34 and is raised to 48.
    return std::max(std::ceil(QFontMetricsF(offerFont()).horizontalAdvance(content.button)) + 24.0, 48.0);
}

double NotchMeasure::offerWidth(const NotchOfferContent& content)
{
    const double title = QFontMetricsF(offerFont()).horizontalAdvance(content.title);
    // Rounded up once, at the end: a title of 100.3 over a narrower heading, with a button of 55,
    // gives 169.3 and so 170.
    return std::ceil(std::max(title, headingWidth(content.heading)) + offerSpacing + offerButton(content));
}

QString NotchMeasure::badgeEmojiRun(const DictationCompletion::Badge& badge)
{
    // The space belongs to the emoji's run, so its width is that of the emoji font and not of the
    // title's.
    return badge.emoji + u' ';
}

QString NotchMeasure::badgeSubtitleRun(const DictationCompletion::Badge& badge)
{
    return QStringLiteral(" · ") + badge.subtitle;
}

double NotchMeasure::badgeLineWidth(const DictationCompletion::Badge& badge)
{
    return QFontMetricsF(emojiFont()).horizontalAdvance(badgeEmojiRun(badge))
        + QFontMetricsF(badgeTitleFont()).horizontalAdvance(badge.title)
        + QFontMetricsF(badgeSubtitleFont()).horizontalAdvance(badgeSubtitleRun(badge));
}

QSizeF NotchMeasure::labelSize(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QFontMetricsF metrics(labelFont());
    return { metrics.horizontalAdvance(text), metrics.height() };
}

} // namespace veltrin
