/*
 * Lays out a line of text as one string, paints it part by part into a transparent bitmap, and
 * hands that bitmap to layers. The constructor does the measuring and painting; layer() and
 * layers() then read m_image, m_size and m_words and change nothing in the object. Each layout and
 * width starts from font(), so what advance() and offsets() report is measured with the same size,
 * weight and letter spacing as the painted text.
 */
#include "onboarding/SceneLine.hpp"

#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace veltrin {
namespace {

constexpr double tan10 = 0.17632698070846498;

double tracking(SceneLine::Style style)
{
    return style == SceneLine::Style::display ? -0.4 : 0.1;
}

} // namespace

QFont SceneLine::font(Style style)
{
    QFont f = style == Style::display ? platform::TypeScale::font(20, QFont::Bold)
                                      : platform::TypeScale::font(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking(style));
    f.setKerning(true);
    return f;
}

double SceneLine::lineHeight(Style style)
{
    return style == Style::display ? 24.0 : 14.0;
}

double SceneLine::advance(const QString& text, Style style)
{
    return QFontMetricsF(font(style)).horizontalAdvance(text);
}

QList<double> SceneLine::offsets(const QString& text, Style style, const QList<qsizetype>& indices)
{
    // No line width is set, so endLayout() leaves the text in one unwrapped line, however long.
    QTextLayout layout(text, font(style));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<double> out;
    for (qsizetype index : indices)
        out.append(line.isValid() ? line.cursorToX(int(index)) : 0.0);
    return out;
}

SceneLine::SceneLine(const QList<Part>& parts, Style style, double scale)
    : m_scale(scale)
{
    const QFont f = font(style);
    QString text;
    struct Range {
        qsizetype start, length;
    };
    QList<Range> ranges;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += u' ';
        ranges.append({ text.size(), parts[i].text.size() });
        text += parts[i].text;
    }
    QTextLayout layout(text, f);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const double typographic = line.isValid() ? line.naturalTextWidth() : 0.0;
    // The 2 spare points hold the word rectangles below, whose right edges lie less than 2 points
    // past their words.
    const double w = std::ceil(typographic) + 2.0;
    const double h = lineHeight(style);
    m_size = { w, h };
    auto x = [&](qsizetype index) { return line.isValid() ? line.cursorToX(int(index)) : 0.0; };

    qsizetype offset = 0;
    for (const auto& piece : text.split(u' ')) {
        if (!piece.isEmpty()) {
            const double x0 = x(offset);
            const double x1 = x(offset + piece.size());
            // Rounding down the left edge can cost almost a point on the right, which the added 1
            // pays back: a word from 10.4 to 30.2 gets x 10 and width 21, and so ends at 31.
            m_words.append(QRectF(std::floor(x0), 0, std::ceil(x1 - x0) + 1, h));
        }
        // Steps over the space as well, also after an empty piece, so later words keep their true
        // indices when two spaces meet.
        offset += piece.size() + 1;
    }

    m_image = QImage(int(std::ceil(scale * w)), int(std::ceil(scale * h)), QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    // The size and the words are already set here; without a bitmap or a valid line only the
    // painting is skipped.
    if (m_image.isNull() || !line.isValid())
        return;
    const QFontMetricsF metrics(f);
    const double ascent = std::round(metrics.ascent());
    const double descent = std::round(metrics.descent());
    // Half the spare height goes above the text, rounded down to a whole point: ascent 18 and
    // descent 4 in a height of 24 give 18 + 1 = 19.
    const double baseline = ascent + std::floor((h - ascent - descent) / 2.0);

    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto [start, length] = ranges[i];
        if (length == 0)
            continue;
        // Draw the whole line with only this part visible, so every part
        // keeps its exact position and kerning.
        QTextCharFormat hidden;
        hidden.setForeground(Qt::transparent);
        QTextCharFormat shown;
        if (const auto* solid = std::get_if<Solid>(&parts[i].fill)) {
            shown.setForeground(solid->color.isValid() ? solid->color : QColor(Qt::black));
        } else {
            const auto& colors = std::get<Gradient>(parts[i].fill).colors;
            if (colors.isEmpty())
                continue;
            const double x0 = x(start);
            const double x1 = x(start + length);
            const double p = (x1 - x0) * tan10 / 2.0;
            // From the upper left to the lower right of the part (y grows
            // downward).
            QLinearGradient gradient(QPointF(x0, h / 2 - p), QPointF(x1, h / 2 + p));
            // Stops are spread evenly, three colours at 0, 0.5 and 1; a single colour goes to 0
            // because the division would be 0 / 0.
            for (qsizetype c = 0; c < colors.size(); ++c)
                gradient.setColorAt(colors.size() == 1 ? 0.0 : double(c) / double(colors.size() - 1), colors[c]);
            gradient.setSpread(QGradient::PadSpread);
            shown.setForeground(QBrush(gradient));
        }
        QList<QTextLayout::FormatRange> formats;
        if (start > 0)
            formats.append({ 0, int(start), hidden });
        formats.append({ int(start), int(length), shown });
        if (start + length < text.size())
            formats.append({ int(start + length), int(text.size() - start - length), hidden });
        // Formats must be set before laying out, or the layout draws nothing.
        QTextLayout partLayout(text, f);
        partLayout.setFormats(formats);
        partLayout.beginLayout();
        QTextLine partLine = partLayout.createLine();
        partLayout.endLayout();
        partLine.setPosition(QPointF(0, baseline - partLine.ascent()));
        partLayout.draw(&painter, QPointF(0, 0));
    }
}

std::shared_ptr<platform::Layer> SceneLine::layer(platform::Layer& parent, const QPointF& origin) const
{
    auto layer = platform::Layer::make();
    layer->setContents(m_image);
    layer->setContentsScale(m_scale);
    layer->setFrame(QRectF(origin, m_size));
    parent.addSublayer(layer);
    return layer;
}

std::vector<std::shared_ptr<platform::Layer>> SceneLine::layers(platform::Layer& parent, const QPointF& origin) const
{
    std::vector<std::shared_ptr<platform::Layer>> out;
    for (const auto& word : m_words) {
        auto layer = platform::Layer::make();
        layer->setContents(m_image);
        layer->setContentsScale(m_scale);
        layer->setContentsRect(QRectF(word.x() / m_size.width(), 0, word.width() / m_size.width(), 1));
        layer->setFrame(word.translated(origin));
        parent.addSublayer(layer);
        out.push_back(std::move(layer));
    }
    return out;
}

} // namespace veltrin
