/*
 * Paints the mark, the title and the shown take from the values of a TakesScreen, which asks for a
 * repaint through changed(). paint() lays the three parts out as one centred column and hands each
 * its frame. The sentence is drawn line by line, and each line is walked twice with the same code,
 * first to measure and then to draw, because its width changes while fixes unfold. Opacities are
 * multiplied into the painter's current one, so the fade of a take reaches its lines and their
 * pills. Each part restores the painter before the next is drawn.
 */
#include "personal/reveal/TakesView.hpp"

#include "personal/reveal/Arrow.hpp"
#include "personal/reveal/TakesScreen.hpp"
#include "platform/ui/Symbols.hpp"
#include "platform/ui/TypeScale.hpp"
#include "ui/BrandMark.hpp"
#include "ui/Ease.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace veltrin {

namespace {

using platform::TypeScale;

constexpr double markHeight = 32;
constexpr double markGap = 18;
constexpr double titleHeight = 56;
constexpr double titleGap = 24;
constexpr double counterGap = 16;
constexpr double counterHeight = 16;

QColor faded(QColor colour, double alpha)
{
    // Scales the alpha the colour already has, so a translucent colour stays in proportion.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// A rectangle whose right corners are rounded with `radius`: the leading edge
// of a wipe is square, its moving edge round.
QPainterPath wipe(const QRectF& rect, double radius)
{
    // Early in a wipe the rectangle is narrower than the radius. At width 5, height 36 and radius
    // 18 the radius becomes 5; otherwise the top edge would run back past the left side and the
    // outline would cross itself.
    radius = std::min({ radius, rect.width(), rect.height() / 2 });
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.right() - radius, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * radius, rect.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - radius);
    path.arcTo(QRectF(rect.right() - 2 * radius, rect.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(rect.bottomLeft());
    path.closeSubpath();
    return path;
}

void capsule(QPainter& painter, const QRectF& rect, const QColor& fill)
{
    // The pen and brush stay changed after the call, so whoever draws text or an outline next has
    // to set its own pen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

// Baseline of text in `font` centred in a frame `height` high at `top`.
double baselineIn(const QFont& font, double top, double height)
{
    const QFontMetricsF metrics(font);
    // With a height of 16, an ascent of 11 and a descent of 3, the spare 2 points are halved and
    // the baseline lies 1 + 11 = 12 below the top.
    return top + (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
}

} // namespace

TakesView::TakesView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TakesView::setScreen(TakesScreen* screen)
{
    if (screen == m_screen)
        return;
    // Without this the old screen would go on triggering repaints of a view that no longer shows
    // it.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    // Passing this as the context ends the connection when the view is destroyed. The pointer is a
    // QPointer, so a screen destroyed first reads as null and paint() draws nothing.
    if (m_screen)
        connect(m_screen, &TakesScreen::changed, this, [this] { update(); });
    emit screenChanged();
    update();
}

TakesView::Layout TakesView::layout(QSizeF size) const
{
    const double block = m_screen ? m_screen->blockHeight() : 0;
    // The fixed parts add up to 32 + 18 + 56 + 24 = 130 points. In an item 500 high with a block
    // of 152, the column is 282 high and starts at 109. An item lower than the column gives a
    // negative top, so the overflow is shared by both ends.
    const double top = (size.height() - (markHeight + markGap + titleHeight + titleGap + block)) / 2;
    const double centre = size.width() / 2;
    return {
        QRectF(centre - 14, top, 28, markHeight),
        QRectF(0, top + markHeight + markGap, size.width(), titleHeight),
        QRectF(0, top + markHeight + markGap + titleHeight + titleGap, size.width(), block),
    };
}

void TakesView::paint(QPainter* painter)
{
    if (!m_screen)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const Layout parts = layout(size());
    paintMark(*painter, parts.mark);
    paintTitle(*painter, parts.title);
    paintSentence(*painter, parts.block);
}

void TakesView::paintMark(QPainter& painter, const QRectF& frame) const
{
    const SceneTokens& scene = m_screen->ink().scene;
    painter.save();
    // The ellipses' 147 × 168 frame, scaled by 4/21 about its centre.
    painter.translate(frame.center());
    // 147 × 4/21 = 28 and 168 × 4/21 = 32, the size of the mark's frame in layout().
    painter.scale(4.0 / 21, 4.0 / 21);
    int i = 0;
    for (const BrandMark::Stroke& stroke : BrandMark::strokes) {
        // The index sets the stagger, so the order of BrandMark::strokes is also the order in
        // which the ellipses appear.
        const TakesScreen::Stroke shape = m_screen->stroke(i++);
        painter.save();
        // 73.5 and 84 are half the 147 × 168 frame and put the origin at its centre. The order
        // matters: move to the ellipse's centre, turn, then scale, so that it grows about its own
        // centre along its own axes and not those of the screen.
        painter.translate(stroke.x - 54.5 - 73.5, stroke.y - 44 - 84);
        painter.rotate(BrandMark::strokeAngle);
        painter.scale(shape.scaleX, shape.scaleY);
        painter.setOpacity(painter.opacity() * shape.opacity);
        const QRectF ellipse(-stroke.width / 2, -stroke.height / 2, stroke.width, stroke.height);
        // Set in the ellipse's own coordinates, so the gradient turns and scales with it.
        QLinearGradient fill(ellipse.topLeft(), ellipse.bottomLeft());
        fill.setColorAt(0, SceneTokens::shift(scene.accent, 0.095, 1, 4));
        fill.setColorAt(1, scene.accent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(ellipse);
        painter.restore();
    }
    painter.restore();
}

void TakesView::paintTitle(QPainter& painter, const QRectF& frame) const
{
    const SceneTokens& scene = m_screen->ink().scene;
    const QFont font = TypeScale::font(52, QFont::Bold, m_screen->titleSpacing());
    // The font carries the current letter spacing, so the widths shrink as the title settles.
    // Measuring anew at each paint keeps the title centred throughout.
    const QFontMetricsF metrics(font);
    const QString parts[] = { QStringLiteral("Your "), QStringLiteral("own model"), QStringLiteral(" is ready") };
    double total = 0;
    for (const QString& part : parts)
        total += metrics.horizontalAdvance(part);
    painter.save();
    painter.setOpacity(painter.opacity() * m_screen->titleOpacity());
    painter.translate(0, m_screen->titleShift());
    double x = frame.center().x() - total / 2;
    const double baseline = baselineIn(font, frame.top(), frame.height());
    for (int i = 0; i < 3; ++i) {
        const double width = metrics.horizontalAdvance(parts[i]);
        // Text is turned into a path so that the middle part can be filled with a gradient, which
        // spans exactly that part's width. The outer parts take the same route, so all three are
        // rendered alike.
        QPainterPath text;
        text.addText(x, baseline, font, parts[i]);
        if (i == 1) {
            QLinearGradient fill(x, 0, x + width, 0);
            fill.setColorAt(0, scene.accentInk);
            fill.setColorAt(1, scene.accent2);
            painter.fillPath(text, fill);
        } else {
            painter.fillPath(text, scene.ink);
        }
        x += width;
    }
    painter.restore();
}

void TakesView::paintSentence(QPainter& painter, const QRectF& block) const
{
    const Takes::Take& take = m_screen->shown();
    const Takes::Metrics& m = m_screen->plan().metrics;
    const Ink& ink = m_screen->ink();
    const double fade = m_screen->fade();
    painter.save();
    painter.setOpacity(painter.opacity() * fade);
    // The leaving take drifts up as it fades: at a fade of 0.25 it stands 3 points higher.
    painter.translate(0, (1 - fade) * -4);
    const double centre = block.center().x();
    for (int j = 0; j < int(take.lines.size()); ++j)
        paintLine(painter, j, centre, block.top() + j * m.lh);

    // The count of fixes below the lines.
    const double top = block.top() + double(take.lines.size()) * m.lh + counterGap;
    const QFont medium = TypeScale::font(12, QFont::Medium);
    const QFont regular = TypeScale::font(12);
    const QString number = QString::number(take.fixes);
    const QString rest = m_screen->counterText();
    const double numberWidth = QFontMetricsF(medium).horizontalAdvance(number);
    // The row is the symbol (13), a gap (5), the number and the rest, measured in the fonts that
    // draw them. A change to the symbol's size or gap must also be made where x advances below.
    const double width = 13 + 5 + numberWidth + QFontMetricsF(regular).horizontalAdvance(rest);
    painter.setOpacity(painter.opacity() * m_screen->counterOpacity());
    // Adds to the drift set above, so the counter leaves together with the lines.
    painter.translate(0, m_screen->counterShift());
    double x = centre - width / 2;
    painter.setFont(platform::Symbols::font(13));
    painter.setPen(ink.text);
    painter.drawText(QRectF(x, top + (counterHeight - 13) / 2, 13, 13), Qt::AlignCenter,
        platform::Symbols::glyph(QStringLiteral("checkmark.circle.fill")));
    x += 13 + 5;
    // One baseline serves both weights; computing it per font could set the number and the words
    // at different heights.
    const double baseline = baselineIn(regular, top, counterHeight);
    painter.setPen(ink.scene.gray);
    painter.setFont(medium);
    painter.drawText(QPointF(x, baseline), number);
    painter.setFont(regular);
    painter.drawText(QPointF(x + numberWidth, baseline), rest);
    painter.restore();
}

void TakesView::paintLine(QPainter& painter, int line, double centre, double top) const
{
    const Takes::Take& take = m_screen->shown();
    const Takes::Metrics& m = m_screen->plan().metrics;
    const Ink& ink = m_screen->ink();
    const SceneTokens& scene = ink.scene;
    const QFont regular = TypeScale::font(m.size, QFont::Normal, Takes::kern);
    const QFont semibold = TypeScale::font(m.size, QFont::DemiBold, Takes::kern);
    const QFontMetricsF plainMetrics(regular);
    const QFontMetricsF boldMetrics(semibold);
    const double baseline = baselineIn(regular, top, m.lh);
    // The text's middle lies (ascent - descent) / 2 above the baseline, and the pill is centred on
    // it. As the baseline itself is centred in the line, the pill's middle falls at top + lh / 2.
    const double pillTop = baseline - (plainMetrics.ascent() - plainMetrics.descent()) / 2 - m.ph / 2;
    const Takes::Range range = take.lines[std::size_t(line)];

    // One walk measures the line, the next draws it centred.
    const auto walk = [&](double x, bool draw) {
        // Returns the advance from x, whether or not it draws. Every change of x must therefore
        // stay outside the draw conditions, or the measured width would differ from the drawn one
        // and the line would sit off centre.
        const double start = x;
        const auto text = [&](const QString& words, double at) {
            if (!draw)
                return;
            painter.setFont(regular);
            painter.setPen(scene.ink);
            painter.drawText(QPointF(at, baseline), words);
        };
        bool first = true;
        // The loop has no step of its own: a run of units without fixes jumps to its end, and a
        // unit with a fix moves on by one at the bottom.
        for (int u = range.from; u < range.to;) {
            if (!first)
                x += m.space;
            first = false;
            const auto& unit = take.units[std::size_t(u)];
            const bool holdsFix = std::ranges::any_of(unit, &Takes::Piece::fix);
            if (!holdsFix) {
                // Neighbouring units without a fix are gathered into one string and drawn in a
                // single call. The run stops before the next unit with a fix or at the end of the
                // line, so the text never spills into the next line.
                int end = u + 1;
                while (end < range.to && !std::ranges::any_of(take.units[std::size_t(end)], &Takes::Piece::fix))
                    ++end;
                const QString words = *take.plain({ u, end });
                text(words, x);
                x += plainMetrics.horizontalAdvance(words);
                u = end;
                continue;
            }
            for (const Takes::Piece& piece : unit) {
                // A bound piece is set off from what precedes it by a space within its unit; other
                // pieces follow directly.
                if (piece.bound)
                    x += m.space;
                if (!piece.fix) {
                    text(piece.word, x);
                    x += plainMetrics.horizontalAdvance(piece.word);
                    continue;
                }
                const TakesScreen::Fix progress = m_screen->fix(piece);
                if (!piece.from.isEmpty()) {
                    const double width = plainMetrics.horizontalAdvance(piece.from);
                    // The padding grows with the progress. A word 40 wide with pp = 6 has a pill
                    // of 46 at e = 0.5 and 52 at e = 1, provided the minimum is smaller. The text
                    // stays centred in it, and whatever follows is pushed right.
                    const double pill = std::max(width + 2 * progress.e * m.pp, Takes::pillMinimum);
                    const double at = x + (pill - width) / 2;
                    if (draw) {
                        capsule(painter, QRectF(x, pillTop, pill, m.ph),
                            faded(ink.wrong, (ink.dark ? 0.12 : 0.10) * progress.e));
                        const QColor g = ink.dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
                        painter.setFont(regular);
                        painter.setPen(SceneTokens::mix(ink.wink, g, progress.e));
                        painter.drawText(QPointF(at, baseline), piece.from);
                        const QColor strike = ink.dark ? SceneTokens::mix(ink.wrong, scene.gray, 0.8) : ink.wrong;
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(strike);
                        // Drawn after the word so that it lies across it. The strike grows from
                        // the left and at full length reaches 3 points past the word on both
                        // sides, hence the width + 6.
                        painter.drawRoundedRect(
                            QRectF(at - 3, pillTop + m.ph * 0.55 - 0.75, (width + 6) * progress.strike, 1.5), 1, 1);
                    }
                    x += pill;
                }
                // A fix without new text is a pure removal: the struck word stays, with neither
                // arrow nor second pill.
                if (piece.to.isEmpty())
                    continue;
                const double toWidth = boldMetrics.horizontalAdvance(piece.to);
                const double pill = std::max(toWidth + 2 * m.pp, Takes::pillMinimum);
                // Without old text there is nothing to point from, so the arrow and its slot are
                // left out and the pill starts at x.
                const double arrow = piece.from.isEmpty() ? 0 : m.aw + Takes::arrowGap * m.size;
                const double whole = arrow + pill;
                // From 0.999 on the fix counts as finished: the clip is dropped and the full width
                // is used, so an easing value just short of 1 cannot leave the pill's edge cut.
                const bool wiping = progress.h < 0.999;
                if (draw) {
                    painter.save();
                    // Full opacity is reached at h = 0.625, well before the wipe ends.
                    painter.setOpacity(painter.opacity() * ease::clamp(1.6 * progress.h));
                    if (wiping)
                        painter.setClipPath(
                            wipe(QRectF(x, pillTop, progress.h * whole, m.ph), m.ph / 2), Qt::IntersectClip);
                    if (arrow > 0) {
                        const QRectF square(x + 0.16 * m.size, baseline - 0.323 * m.size - m.aw / 2, m.aw, m.aw);
                        painter.fillPath(
                            Arrow::path(square), ink.dark ? scene.gray : SceneTokens::mix(scene.gray, scene.dim, 0.65));
                    }
                    const QRectF box(x + arrow, pillTop, pill, m.ph);
                    capsule(painter, box, faded(scene.accent, ink.dark ? 0.26 : 0.14));
                    painter.setPen(QPen(faded(scene.accent, ink.dark ? 0.32 : 0.22), 0.5));
                    painter.setBrush(Qt::NoBrush);
                    // Moved in by half of the 0.5 pen, so the outline stays within the filled
                    // pill.
                    const QRectF inside = box.adjusted(0.25, 0.25, -0.25, -0.25);
                    painter.drawRoundedRect(inside, inside.height() / 2, inside.height() / 2);
                    painter.setFont(semibold);
                    painter.setPen(ink.text);
                    painter.drawText(QPointF(box.left() + (pill - toWidth) / 2, baseline), piece.to);
                    painter.restore();
                }
                // What follows moves along with the wipe: with a whole of 80 and h = 0.5 it starts
                // 40 further right, directly at the moving edge.
                x += wiping ? progress.h * whole : whole;
            }
            ++u;
        }
        return x - start;
    };

    // Both walks read the same screen time, so this width holds for the drawing. It changes as
    // fixes unfold, and the line is centred anew at each paint.
    const double width = walk(0, false);
    painter.save();
    painter.setOpacity(painter.opacity() * m_screen->lineOpacity(line));
    painter.translate(0, m_screen->lineShift(line));
    walk(centre - width / 2, true);
    painter.restore();
}

} // namespace veltrin
