/*
 * Paints the number screen from the current values of a NumberScreen, whose changed() signal
 * schedules each repaint. paint() draws the text block first, then moves the origin to the slab
 * area and draws both slabs and their labels there. slab() projects a box onto the page with a
 * small isometric mapping and builds it from the floor up: shadows, faces, highlight, dashed
 * outline. Later parts cover earlier ones, so the drawing order matters.
 */
#include "personal/reveal/NumberView.hpp"

#include "personal/reveal/Arrow.hpp"
#include "personal/reveal/NumberScreen.hpp"
#include "platform/layers/ImageBlur.hpp"
#include "platform/ui/TypeScale.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

using platform::TypeScale;

// The text block's line boxes and gaps from top to bottom, 234 in all. paintText() steps down by
// the same numbers, so a change to one must be made in the other or the block is no longer
// centred.
constexpr double textHeight = 116 + 2 + 42 + 14 + 21 + 18 + 21;

QColor faded(QColor colour, double alpha)
{
    // Multiplies the alpha the colour already has, so a translucent colour stays in proportion.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// Centres ascent plus descent in the box and answers the baseline. With top 100, height 21, ascent
// 14 and descent 4, the spare 3 is split in two and the baseline is at 115.5.
double baselineIn(const QFont& font, double top, double height)
{
    const QFontMetricsF metrics(font);
    return top + (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
}

// Text whose digits all take the widest digit's advance; answers the width.
double tabular(QPainter& painter, const QFont& font, double x, double baseline, const QString& text, bool draw = true)
{
    const QList<double> advances = TypeScale::tabularAdvances(text, font);
    const QFontMetricsF metrics(font);
    double at = x;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A zero advance marks a character that belongs to the cluster before it; it is drawn with
        // that cluster and takes no room of its own.
        if (advances[i] == 0)
            continue;
        qsizetype end = i + 1;
        while (end < text.size() && advances[end] == 0)
            ++end;
        const QString cluster = text.mid(i, end - i);
        // The cluster is centred in its advance, so a narrow digit such as 1 sits in the middle of
        // the widest digit's room.
        if (draw)
            painter.drawText(QPointF(at + (advances[i] - metrics.horizontalAdvance(cluster)) / 2, baseline), cluster);
        at += advances[i];
    }
    return at - x;
}

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QList<QPointF>(points));
}

} // namespace

NumberView::NumberView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void NumberView::setScreen(NumberScreen* screen)
{
    if (screen == m_screen)
        return;
    // Without this the former screen would go on repainting the view after being replaced.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (m_screen)
        connect(m_screen, &NumberScreen::changed, this, [this] { update(); });
    emit screenChanged();
    update();
}

QRectF NumberView::slabArea(QSizeF size)
{
    // Flush with the item's right edge and centred in its height: an item 600 by 300 puts the
    // origin at about (396.7, 28.5).
    return QRectF(size.width() - NumberScreen::width, (size.height() - NumberScreen::areaHeight) / 2,
        NumberScreen::width, NumberScreen::areaHeight);
}

void NumberView::paint(QPainter* painter)
{
    // The pointer is guarded, so it is also null once the screen has been destroyed; nothing is
    // drawn then.
    if (!m_screen)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    paintText(*painter);

    const NumberScreen& screen = *m_screen;
    const Ink& ink = screen.ink();
    const QRectF area = slabArea(size());
    painter->save();
    // slab() and the labels count from the slab area's corner, so both need this shift; the
    // restore at the end undoes it together with the labels' opacity.
    painter->translate(area.topLeft());
    slab(*painter, NumberScreen::centres[0] + screen.shift(0), NumberScreen::tall, false, screen.ghost(0));
    // Drawn after the default slab, so it lies in front wherever the two overlap while sliding in.
    slab(*painter, NumberScreen::centres[1] + screen.shift(1), screen.height(), true, screen.ghost(1));
    const QFont font = TypeScale::font(12, QFont::DemiBold, 0.1);
    painter->setFont(font);
    const QString names[] = { QStringLiteral("Default"), QStringLiteral("Yours") };
    for (int i = 0; i < 2; ++i) {
        const double width = QFontMetricsF(font).horizontalAdvance(names[i]);
        // The label follows its slab's slide. Its centre is at y 216 + 18.5 = 234.5, so its
        // 16-point box ends at 242.5, just inside the area's 243.
        const QPointF centre(NumberScreen::centres[std::size_t(i)] + screen.shift(i), NumberScreen::base + 11 + 7.5);
        painter->setOpacity(screen.label(i));
        painter->setPen(i == 0 ? ink.scene.gray : ink.text);
        painter->drawText(QPointF(centre.x() - width / 2, baselineIn(font, centre.y() - 8, 16)), names[i]);
    }
    painter->restore();
}

void NumberView::paintText(QPainter& painter) const
{
    const NumberScreen& screen = *m_screen;
    const Ink& ink = screen.ink();
    double top = (height() - textHeight) / 2;
    const double left = 0;

    // The headline, pulled 6 points to the left, with its gradient across its frame.
    const QFont headline = TypeScale::font(136, QFont::Bold, -6.12);
    const QString percent = screen.headline();
    const double width = QFontMetricsF(headline).horizontalAdvance(percent);
    const QRectF frame(left - 6, top, width, 116);
    // The glyphs become a path so that a single gradient can run across the whole headline instead
    // of starting again at each character.
    QPainterPath text;
    text.addText(frame.left(), baselineIn(headline, frame.top(), frame.height()), headline, percent);
    // The gradient line overshoots the frame by 3% at both sides and slopes gently down: in a
    // frame 300 wide it runs from x -9 to 309 and from y 37.1 to 78.9, counted from the frame's
    // corner.
    QLinearGradient gradient(frame.left() - 0.03 * frame.width(), frame.top() + 0.32 * frame.height(),
        frame.left() + 1.03 * frame.width(), frame.top() + 0.68 * frame.height());
    gradient.setColorAt(0, ink.scene.accentInk);
    gradient.setColorAt(1, ink.end);
    painter.fillPath(text, gradient);
    top += 116 + 2;

    const QFont fewer = TypeScale::font(38, QFont::DemiBold, -0.988);
    painter.setFont(fewer);
    painter.setPen(ink.scene.ink);
    painter.drawText(QPointF(left, baselineIn(fewer, top, 42)), QStringLiteral("fewer mistakes"));
    top += 42 + 14;

    const QFont regular = TypeScale::font(15);
    painter.setFont(regular);
    painter.setPen(ink.scene.gray);
    painter.drawText(QPointF(left, baselineIn(regular, top, 21)), QStringLiteral("Compared with the default model"));
    top += 21 + 18;

    // D → count " mistakes in 1,000 words", digits monospaced.
    const double baseline = baselineIn(regular, top, 21);
    // The line is set in three weights of one size that share a baseline; x carries the pen
    // position from one piece to the next.
    const QFont medium = TypeScale::font(15, QFont::Medium);
    const QFont semibold = TypeScale::font(15, QFont::DemiBold);
    double x = left;
    painter.setFont(medium);
    painter.setPen(ink.scene.gray);
    x += tabular(painter, medium, x, baseline, QString::number(screen.before()));
    x += 4;
    // A 13-point square reaching from 11.5 above the baseline to 1.5 below it.
    painter.fillPath(Arrow::path(QRectF(x, baseline + 1.5 - 13, 13, 13)), ink.scene.dim);
    x += 13 + 4;
    painter.setFont(semibold);
    painter.setPen(ink.text);
    // Equal digit widths keep the words after the count still while it runs; they move only when
    // the number of digits changes.
    x += tabular(painter, semibold, x, baseline, QString::number(screen.count()));
    painter.setFont(regular);
    painter.setPen(ink.scene.gray);
    tabular(painter, regular, x, baseline, QStringLiteral(" mistakes in 1,000 words"));
}

void NumberView::slab(QPainter& painter, double x, double height, bool mine, double ghost) const
{
    const Ink& ink = m_screen->ink();
    const SceneTokens& scene = ink.scene;
    const bool dark = ink.dark;
    constexpr double s = NumberScreen::side;
    // The y of the footprint's back corner, 176. The front corner P(s, s, 0) then falls on `base`,
    // and the lid's back corner of a slab `tall` high falls on y 0.
    const double b0 = NumberScreen::base - s;
    // Maps a point of the box to the page: a runs right and down, b left and down, c straight up.
    // P(s, 0, 0) is the right corner, about 34.6 right of `x` at y 196.
    const auto P = [&](double a, double b, double c) {
        return QPointF(x + (a - b) * NumberScreen::halfRoot3, b0 + (a + b) / 2 - c);
    };

    // Floor shadows: the footprint shifted towards the front, blurred at the device's scale.
    const double scale = std::max(1.0, painter.deviceTransform().m11());
    // A shift by d along both floor axes moves the footprint straight down by d. The margin of
    // three radii gives the blur room to fade out before the image ends.
    const auto shadow = [&](double radius, double d, double opacity) {
        const QPolygonF footprint = polygon({ P(d, d, 0), P(s + d, d, 0), P(s + d, s + d, 0), P(d, s + d, 0) });
        const QRectF bounds = footprint.boundingRect().adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius);
        // Sized in device pixels, with one spare so that rounding cuts nothing off. The wide
        // shadow covers 88.5 by 59.2 points, which at scale 2 makes an image of 178 by 119.
        QImage layer((bounds.size() * scale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // The inner block ends this painter before the blur works on the image's pixels.
            QPainter inner(&layer);
            inner.setRenderHint(QPainter::Antialiasing);
            inner.scale(scale, scale);
            inner.translate(-bounds.topLeft());
            inner.setPen(Qt::NoPen);
            inner.setBrush(Qt::black);
            inner.drawPolygon(footprint);
        }
        platform::blurImage(layer, radius * scale);
        painter.save();
        // setOpacity() replaces the current opacity, so the old value is multiplied in.
        painter.setOpacity(painter.opacity() * opacity);
        // Dividing the pixel size by the scale draws the image at one image pixel per device
        // pixel.
        painter.drawImage(QRectF(bounds.topLeft(), QSizeF(layer.size()) / scale), layer);
        painter.restore();
    };
    // First a wide shadow with radius 3.2 set 4.8 down, then a tight one with radius 1.2 set 1.2
    // down at the slab's foot.
    shadow(0.08 * s, 0.12 * s, dark ? 0.5 : 0.14);
    shadow(1.2, 0.03 * s, dark ? 0.55 : 0.2);

    const auto face = [&](const QPolygonF& shape, const QColor& first, const QColor& second) {
        painter.save();
        // Two equal colours mean a plain face. Its outline in the same colour reaches 0.25 beyond
        // the shape and so overlaps the antialiased seam with the neighbouring face.
        if (first == second) {
            QPen edge(first, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
            edge.setMiterLimit(10);
            painter.setPen(edge);
            painter.setBrush(first);
        } else {
            const QRectF box = shape.boundingRect();
            // Runs down the bounding box, which includes the slant: a side 176 high has a box of
            // 196.
            QLinearGradient fill(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
            fill.setColorAt(0, first);
            fill.setColorAt(1, second);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
        }
        painter.drawPolygon(shape);
        painter.restore();
    };
    // The two visible sides share the front edge at P(s, s); the lid comes last, so its outline
    // lies over their upper edges.
    const QPolygonF right = polygon({ P(s, 0, 0), P(s, s, 0), P(s, s, height), P(s, 0, height) });
    const QPolygonF left = polygon({ P(0, s, 0), P(s, s, 0), P(s, s, height), P(0, s, height) });
    const QPolygonF top = polygon({ P(0, 0, height), P(s, 0, height), P(s, s, height), P(0, s, height) });
    if (!mine) {
        const QColor c = dark ? SceneTokens::mix(scene.object2, scene.ink, 0.84)
                              : SceneTokens::mix(scene.object, scene.object2, 0.5);
        const QColor r = SceneTokens::shift(c, dark ? -0.12 : -0.115);
        const QColor l = SceneTokens::shift(c, dark ? -0.07 : -0.06);
        face(right, r, r);
        face(left, l, l);
        face(top, c, c);
    } else {
        const QColor a = SceneTokens::shift(scene.accentInk, dark ? 0.03 : 0.07);
        const QColor b = SceneTokens::shift(scene.accentInk, dark ? -0.05 : -0.03);
        face(right, SceneTokens::shift(a, -0.08), SceneTokens::shift(b, -0.08));
        face(left, a, b);
        const QColor lid = SceneTokens::mix(scene.accent2, srgb(0xFFFFFF), dark ? 0.8 : 0.65);
        face(top, lid, lid);
    }

    const auto stroke
        = [&](const QColor& colour, double width, std::initializer_list<QPointF> points, bool dashed = false) {
              QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
              pen.setMiterLimit(10);
              // A dash of 3.5 points and a gap of 3: at width 1.1 that is about 3.18 and 2.73 pen
              // widths.
              if (dashed)
                  pen.setDashPattern({ 3.5 / width, 3 / width }); // Qt counts dashes in pen widths
              painter.save();
              painter.setPen(pen);
              painter.setBrush(Qt::NoBrush);
              painter.drawPolyline(polygon(points));
              painter.restore();
          };
    // A highlight along the lid's two front edges, from the left corner through the front one to
    // the right.
    stroke(dark ? faded(scene.ink, 0.22) : faded(srgb(0xFFFFFF), 0.85), 0.9,
        { P(0, s, height), P(s, s, height), P(s, 0, height) });
    if (mine) {
        constexpr double T = NumberScreen::tall;
        const QColor dashes = faded(scene.accentInk, ghost * 0.55);
        // Rises from the slab's present top to the full height, follows the front edges and comes
        // down again, so the uprights lengthen as the slab shrinks.
        stroke(dashes, 1.1, { P(0, s, height), P(0, s, T), P(s, s, T), P(s, 0, T), P(s, 0, height) }, true);
        // The two back edges complete the lid. No edge is in both lines, so the translucent dashes
        // never double up.
        stroke(dashes, 1.1, { P(0, s, T), P(0, 0, T), P(s, 0, T) }, true);
    }
}

} // namespace veltrin
