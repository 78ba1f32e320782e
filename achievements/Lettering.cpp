/*
 * Paints lines of text and the texts of achievement cards into bitmaps and keeps them for reuse.
 * line(), head() and words() measure their text, build a key and hand a drawing function to
 * bitmap(), which runs it only when nothing is held under that key. Card texts also name a slot,
 * so a resized card replaces its bitmap instead of adding another. Both tables are plain statics
 * without a lock, so calls must not overlap between threads.
 */
#include "achievements/Lettering.hpp"

#include "platform/ui/NamedColors.hpp"
#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <functional>

namespace veltrin {
namespace {

using platform::NamedColor;
using platform::namedColor;
using platform::TypeScale;

// The callout text size.
constexpr double calloutSize = 12;

QString decimal(double value)
{
    // Gives short, stable key parts, such as 12 for 12.0 and 0.5 for 0.5. Values that agree in 15
    // significant digits share a key.
    return QString::number(value, 'g', 15);
}

QHash<QString, Lettering::Drawn>& cache()
{
    static QHash<QString, Lettering::Drawn> drawn;
    return drawn;
}

// For each card's slot (its key without the width), the full key it holds.
QHash<QString, QString>& cardSlots()
{
    static QHash<QString, QString> held;
    return held;
}

// The cached bitmap of what `draw` paints in `size` points; with a slot, the
// bitmap replaces the one the slot held under another key.
std::optional<Lettering::Drawn> bitmap(const QString& key, const QString& slot, QSizeF size, double scale, bool dark,
    const std::function<void(QPainter&)>& draw)
{
    const QString appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QString full = key + u'|' + decimal(scale) + u'|' + appearance;
    if (const auto it = cache().constFind(full); it != cache().constEnd())
        return *it;
    // Rounded up to whole pixels so that no edge is cut: 100.5 points at scale 1.5 are 150.75,
    // hence 151 pixels.
    const int width = int(std::ceil(size.width() * scale));
    const int height = int(std::ceil(size.height() * scale));
    // An empty line in a proportional face measures 0 wide and ends here, with nothing cached.
    if (width <= 0 || height <= 0 || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is changed and shared below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        draw(painter);
    }
    // Set only after painting: QPainter applies an image's pixel ratio itself, which would scale
    // the drawing a second time.
    image.setDevicePixelRatio(scale);
    const Lettering::Drawn drawn { image, size };
    if (!slot.isEmpty()) {
        const QString fullSlot = slot + u'|' + decimal(scale) + u'|' + appearance;
        // When a card goes from 200 to 240 points wide, the slot still names the key for 200; that
        // bitmap is dropped and the slot then names the one for 240.
        if (const auto held = cardSlots().constFind(fullSlot); held != cardSlots().constEnd())
            cache().remove(*held);
        cardSlots().insert(fullSlot, full);
    }
    cache().insert(full, drawn);
    return drawn;
}

// The width of `text` on one line, digits monospaced where the face says so.
double widthOf(const QString& text, const Lettering::Face& face)
{
    // Here the font already carries the kern as letter spacing, so the advance includes it.
    if (!face.monospacedDigits())
        return QFontMetricsF(face.font()).horizontalAdvance(text);
    QFont plain = face.font();
    // Spacing is switched off for the measurement and the kern added by hand, so it counts once:
    // two digits at a kern of 0.4 gain 0.8 points.
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return TypeScale::tabularWidth(text, plain) + face.kern() * double(text.size());
}

// Draws `text` on one line with its top left at `at`.
void drawLine(QPainter& painter, const QString& text, const Lettering::Face& face, const QColor& color, QPointF at)
{
    const QFont font = face.font();
    painter.setFont(font);
    painter.setPen(color);
    // drawText() takes the baseline, so the ascent leads there from the top edge.
    const double baseline = at.y() + QFontMetricsF(font).ascent();
    if (!face.monospacedDigits()) {
        painter.drawText(QPointF(at.x(), baseline), text);
        return;
    }
    QFont plain = font;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QList<double> advances = TypeScale::tabularAdvances(text, plain);
    const double digit = TypeScale::digitWidth(plain);
    double x = at.x();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (advances[i] == 0)
            continue;
        qsizetype end = i + 1;
        // Units with a zero advance join the cluster before them and are drawn with it in one
        // call; the outer loop then skips them.
        while (end < text.size() && advances[end] == 0)
            ++end;
        const QString cluster = text.mid(i, end - i);
        const bool isDigit = cluster.size() == 1 && cluster.front().isDigit();
        // A digit is centred in the widest digit's width.
        const double offset = isDigit ? (digit - QFontMetricsF(plain).horizontalAdvance(cluster)) / 2 : 0;
        painter.drawText(QPointF(x + offset, baseline), cluster);
        x += advances[i] + face.kern();
    }
}

// Text wrapped by words into `width`, as many whole lines as fit in `limit`;
// when some text is left over, the last line is cut with an ellipsis.
struct Wrapped {
    QStringList lines;
    double lineHeight = 0;
    [[nodiscard]] double height() const { return lineHeight * double(lines.size()); }
};

Wrapped wrap(const QString& text, const Lettering::Face& face, double width, double limit)
{
    const QFont font = face.font();
    const QFontMetricsF metrics(font);
    Wrapped wrapped;
    wrapped.lineHeight = metrics.height();
    // No lines, but the line height is set, so height() is 0.
    if (width <= 0)
        return wrapped;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    bool more = false;
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A line has no text range until it is given a width, so this comes before its start and
        // length are read.
        line.setLineWidth(width);
        // Tested after the line was created, so stopping here proves that text is left over. With
        // lines of 14 points and a limit of 28.5, two fit and a third would end at 42. The tiny
        // tolerance keeps a limit of exactly one line from failing through rounding.
        if (y + wrapped.lineHeight > limit + 1e-9) {
            more = true;
            break;
        }
        starts.append(line.textStart());
        wrapped.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        y += wrapped.lineHeight;
    }
    layout.endLayout();
    // The last line is rebuilt from its start through to the end of the text, because elidedText()
    // adds an ellipsis only to text that is too wide. If not even one line fitted, there is
    // nothing to cut.
    if (more && !starts.isEmpty())
        wrapped.lines.back() = metrics.elidedText(text.mid(starts.back()).trimmed(), Qt::ElideRight, width);
    return wrapped;
}

void drawWrapped(QPainter& painter, const Wrapped& wrapped, const Lettering::Face& face, const QColor& color,
    double top, double width)
{
    painter.setFont(face.font());
    painter.setPen(color);
    for (qsizetype i = 0; i < wrapped.lines.size(); ++i) {
        // Steps by the same line height that Wrapped::height() counts with, so the drawn lines
        // fill exactly the height reserved for them.
        const QRectF rect(0, top + double(i) * wrapped.lineHeight, width, wrapped.lineHeight);
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, wrapped.lines[i]);
    }
}

} // namespace

Lettering::Face Lettering::Face::count()
{
    return { Kind::count, calloutSize };
}

QFont Lettering::Face::font() const
{
    QFont::Weight weight = QFont::Normal;
    switch (kind) {
    case Kind::number:
        weight = QFont::Medium;
        break;
    case Kind::fresh:
        weight = QFont::Bold;
        break;
    case Kind::title:
        weight = QFont::DemiBold;
        break;
    case Kind::subtitle:
    case Kind::count:
        break;
    }
    QFont font = TypeScale::font(size, weight);
    // Putting the kern into the font lets proportional text be measured and drawn with it
    // directly; the tabular paths take it out again.
    font.setLetterSpacing(QFont::AbsoluteSpacing, kern());
    return font;
}

double Lettering::Face::kern() const
{
    switch (kind) {
    case Kind::number:
        return 0.4;
    case Kind::fresh:
        return 1.1;
    case Kind::title:
    case Kind::subtitle:
    case Kind::count:
        return 0;
    }
    return 0;
}

bool Lettering::Face::monospacedDigits() const
{
    return kind == Kind::number || kind == Kind::count;
}

QString Lettering::Face::name() const
{
    // Indexed by the kind, so the order must follow its declaration. The size is part of the name
    // because it goes into cache keys: the count face gives "count(12)".
    static constexpr const char16_t* names[] = { u"number", u"new", u"title", u"subtitle", u"count" };
    return QString::fromUtf16(names[int(kind)]) + u'(' + decimal(size) + u')';
}

double Lettering::Face::spaceHeight() const
{
    return QFontMetricsF(font()).height();
}

std::optional<Lettering::Drawn> Lettering::line(
    const QString& text, Face face, const QColor& color, double scale, bool dark)
{
    const double width = std::ceil(widthOf(text, face));
    const double height = std::ceil(face.spaceHeight());
    // The colour is written with its alpha, so two opacities of one colour get separate bitmaps.
    const QString key = text + u'|' + face.name() + u'|' + color.name(QColor::HexArgb);
    return bitmap(key, {}, { width, height }, scale, dark, [&](QPainter& painter) {
        drawLine(painter, text, face, color, { 0, 0 });
    });
}

std::optional<Lettering::Drawn> Lettering::head(
    const Achievement& achievement, const CardStyle& style, double width, const Palette& palette)
{
    // Padded to two digits: 7 becomes "07", 12 stays "12".
    const QString number = QStringLiteral("%1").arg(achievement.number, 2, 10, QLatin1Char('0'));
    const Face numberFace = Face::number(style.number);
    const Face markFace = Face::fresh(style.fresh);
    const QString mark = QStringLiteral("NEW");
    const QColor numberColor = platform::namedColor(NamedColor::tertiaryLabel, palette.dark);
    // The mark's face counts even when no mark is drawn, so the head keeps its height when an
    // achievement stops being new.
    const double height = std::ceil(std::max(numberFace.spaceHeight(), markFace.spaceHeight()));
    const QString card = QStringLiteral("head|") + QString::number(achievement.number) + u'|'
        + (achievement.isNew ? QStringLiteral("true") : QStringLiteral("false")) + u'|' + decimal(style.number);
    const QString key = card + u'|' + decimal(width) + u'|' + palette.key();
    // The second argument is the slot, the same key with the width left out.
    return bitmap(key, card + u'|' + palette.key(), { width, height }, palette.scale, palette.dark, [&](QPainter& p) {
        drawLine(p, number, numberFace, numberColor, { style.inset, 0 });
        if (achievement.isNew) {
            const double markWidth = std::ceil(widthOf(mark, markFace));
            // Aligned to the right inset: at width 200, inset 10 and a mark of 24 points it starts
            // at 166.
            drawLine(p, mark, markFace, palette.accent, { width - style.inset - markWidth, 0 });
        }
    });
}

std::optional<Lettering::Drawn> Lettering::words(
    const Achievement& achievement, const CardStyle& style, double width, const Palette& palette)
{
    const Face titleFace = Face::title(style.title);
    const Face subtitleFace = Face::subtitle(style.subtitle);
    // Depends on the title's size and the gap, not on its text, so subtitles start level on cards
    // of the same style.
    const double subtitleTop = TextLine(style.title, QFont::DemiBold).lineHeight + style.gap;
    // Two lines of subtitle, with half a point to spare for rounding.
    const double limit = 2 * subtitleFace.spaceHeight() + 0.5;
    const Wrapped title = wrap(achievement.title, titleFace, width, titleFace.spaceHeight());
    const Wrapped subtitle = wrap(achievement.subtitle, subtitleFace, width, limit);
    // Follows the number of subtitle lines, so a one-line subtitle gives a lower bitmap than a
    // two-line one.
    const double height = std::ceil(subtitleTop + subtitle.height());
    const QString card = QStringLiteral("words|") + QString::number(achievement.number) + u'|' + decimal(style.title);
    const QString key = card + u'|' + decimal(width) + u'|' + palette.key();
    return bitmap(key, card + u'|' + palette.key(), { width, height }, palette.scale, palette.dark, [&](QPainter& p) {
        drawWrapped(p, title, titleFace, namedColor(NamedColor::label, palette.dark), 0, width);
        drawWrapped(
            p, subtitle, subtitleFace, namedColor(NamedColor::secondaryLabel, palette.dark), subtitleTop, width);
    });
}

qsizetype Lettering::cached()
{
    return cache().size();
}

TextLine::TextLine(double size, QFont::Weight weight)
{
    const QFontMetricsF metrics(TypeScale::font(size, weight));
    // Together with the top below, the bar reaches from 0.5 points above the capitals to 1.5 below
    // the baseline. With an ascent of 12 and capitals of 9 it starts at 2.5, is 11 high and ends
    // at 13.5.
    barHeight = metrics.capHeight() + 2;
    barTop = metrics.ascent() - metrics.capHeight() - 0.5;
    // Includes the leading, unlike the line height used for wrapping.
    lineHeight = metrics.height() + metrics.leading();
}

} // namespace veltrin
