/*
 * Paints a plan of word corrections and turns pointer movement into enter and leave calls on its
 * screen. gridWidth centres the grid, rowRect places a row in it, and both rowAt and paintRow work
 * from that rectangle, so hovering and drawing agree. A hover goes from point to the screen; the
 * screen's change signal comes back to retarget, which starts the caption fade, and the fade's
 * ticks ask for repaints. Caption opacities are kept by running pair index, so retarget and paint
 * must walk the plan in the same order.
 */
#include "personal/reveal/WordsView.hpp"

#include "personal/reveal/Arrow.hpp"
#include "personal/reveal/WordsScreen.hpp"
#include "platform/ui/TypeScale.hpp"
#include "ui/Ease.hpp"

#include <QFontMetricsF>
#include <QHoverEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace veltrin {

namespace {

using platform::TypeScale;

// The tops add up from here: the subtitle at 48 + 10 = 58, the grid at 58 + 21.75 + 24 = 103.75.
// Hit testing uses the same sums.
constexpr double titleHeight = 48;
constexpr double subtitleTop = titleHeight + 10;
constexpr double subtitleHeight = 21.75;
constexpr double gridTop = subtitleTop + subtitleHeight + 24;
constexpr double captionHeight = 16;
constexpr double pillRadius = 10;

QColor faded(QColor colour, double alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// Centres the font's ascent plus descent in the box and returns the baseline. With ascent 12 and
// descent 4 in a height of 20, 2 stay free above and the baseline is top + 14.
double baselineIn(const QFont& font, double top, double height)
{
    const QFontMetricsF metrics(font);
    return top + (height - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
}

double gridWidth(const Words::Plan& plan)
{
    // One gap fewer than columns. The count is unsigned and must be at least 1, as it is for any
    // existing column.
    double width = plan.gap * double(plan.columns.size() - 1);
    for (std::size_t c = 0; c < plan.columns.size(); ++c)
        width += plan.size.ar + plan.hw[c] + plan.pw[c];
    return width;
}

} // namespace

WordsView::WordsView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptHoverEvents(true);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(captionFade);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

double WordsView::captionOpacity(int index) const
{
    // An index beyond the targets has no caption. One check covers both vectors, since they are
    // filled and cleared together.
    if (index < 0 || std::size_t(index) >= m_to.size())
        return 0;
    return ease::lerp(m_from[std::size_t(index)], m_to[std::size_t(index)], m_progress);
}

// Gives each pair a target of 1 or 0 and starts a fade when the targets differ from the last ones.
// A change signal unrelated to hovering returns early and leaves a running fade alone.
void WordsView::retarget()
{
    std::vector<double> targets;
    if (m_screen) {
        for (const auto& column : m_screen->plan().columns)
            for (const Words::Pair& pair : column)
                targets.push_back(m_screen->isHovered(pair.word) ? 1 : 0);
    }
    if (targets == m_to)
        return;
    if (targets.size() != m_to.size()) {
        // A new screen shows its captions as they are, without a fade.
        m_from = m_to = targets;
        // With m_from equal to m_to the blend is the same at any progress, so a fade still running
        // from before cannot disturb these captions.
        m_progress = 1;
        return;
    }
    // Samples the opacities on show before the old ends are replaced. A caption caught at 0.4
    // while fading out goes on from 0.4 when hovered again.
    std::vector<double> now;
    for (int i = 0; i < int(m_to.size()); ++i)
        now.push_back(captionOpacity(i));
    m_from = std::move(now);
    m_to = std::move(targets);
    m_progress = 0;
    // Starting an animation that already runs does nothing, so it is stopped first to begin again.
    m_fade.stop();
    m_fade.start();
}

void WordsView::setScreen(WordsScreen* screen)
{
    if (screen == m_screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    // The row indices belong to the old plan. Emptied opacities make retarget show the new
    // captions at once; left in place, a plan with as many pairs would fade over from the old one.
    m_under.reset();
    m_from.clear();
    m_to.clear();
    retarget();
    if (m_screen)
        connect(m_screen, &WordsScreen::changed, this, [this] {
            retarget();
            update();
        });
    emit screenChanged();
    update();
}

// Needs a screen and an existing column. Two columns 200 wide with a gap of 40 make a grid of 440;
// in an item 640 wide the first starts at 100, the second at 100 + 200 + 40 = 340.
QRectF WordsView::rowRect(QSizeF size, int c, int r) const
{
    const Words::Plan& plan = m_screen->plan();
    double x = (size.width() - gridWidth(plan)) / 2;
    for (int before = 0; before < c; ++before)
        x += plan.size.ar + plan.hw[std::size_t(before)] + plan.pw[std::size_t(before)] + plan.gap;
    const double width = plan.size.ar + plan.hw[std::size_t(c)] + plan.pw[std::size_t(c)];
    return QRectF(x, gridTop + r * (plan.size.ph + plan.size.gap), width, plan.size.ph);
}

QRectF WordsView::captionRect(QSizeF size)
{
    return QRectF(0, size.height() - captionHeight, size.width(), captionHeight);
}

// Tests the resting rectangles, so a row still rising is hit where it will end. The gaps between
// rows and columns belong to no row and give nothing.
std::optional<std::pair<int, int>> WordsView::rowAt(QSizeF size, QPointF point) const
{
    if (!m_screen)
        return std::nullopt;
    const Words::Plan& plan = m_screen->plan();
    for (int c = 0; c < int(plan.columns.size()); ++c) {
        for (int r = 0; r < int(plan.columns[std::size_t(c)].size()); ++r) {
            if (rowRect(size, c, r).contains(point))
                return std::pair { c, r };
        }
    }
    return std::nullopt;
}

// Moves within one row return early, so the screen hears of crossings and not of every pointer
// event.
void WordsView::point(std::optional<std::pair<int, int>> row)
{
    if (!m_screen || row == m_under)
        return;
    const auto wordOf = [&](std::pair<int, int> at) -> const ModelReport::Word& {
        return m_screen->plan().columns[std::size_t(at.first)][std::size_t(at.second)].word;
    };
    // The row left first, then the row entered, as the pointer crosses them.
    if (m_under)
        m_screen->leave(wordOf(*m_under));
    m_under = row;
    if (m_under)
        m_screen->enter(wordOf(*m_under));
}

void WordsView::hoverMoveEvent(QHoverEvent* event)
{
    point(rowAt(size(), event->position()));
}

void WordsView::hoverLeaveEvent(QHoverEvent*)
{
    point(std::nullopt);
}

void WordsView::paint(QPainter* painter)
{
    if (!m_screen)
        return;
    const Ink& ink = m_screen->ink();
    const Words::Plan& plan = m_screen->plan();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    // "It learned " and the gradient "your words".
    const QFont title = TypeScale::font(42, QFont::Bold, -1.2);
    const QFontMetricsF titleMetrics(title);
    const QString first = QStringLiteral("It learned ");
    const QString second = QStringLiteral("your words");
    const double firstWidth = titleMetrics.horizontalAdvance(first);
    const double secondWidth = titleMetrics.horizontalAdvance(second);
    double x = (width() - firstWidth - secondWidth) / 2;
    const double baseline = baselineIn(title, 0, titleHeight);
    QPainterPath firstText;
    firstText.addText(x, baseline, title, first);
    painter->fillPath(firstText, ink.scene.ink);
    QPainterPath secondText;
    secondText.addText(x + firstWidth, baseline, title, second);
    QLinearGradient gradient(x + firstWidth, 0, x + firstWidth + secondWidth, 0);
    gradient.setColorAt(0, ink.scene.accentInk);
    gradient.setColorAt(1, ink.scene.accent2);
    painter->fillPath(secondText, gradient);

    const QFont subtitle = TypeScale::font(15);
    painter->setFont(subtitle);
    painter->setPen(ink.scene.gray);
    painter->drawText(QRectF(0, subtitleTop, width(), subtitleHeight), Qt::AlignCenter,
        QStringLiteral("Names and terms the default model got wrong."));

    for (int c = 0; c < int(plan.columns.size()); ++c) {
        for (int r = 0; r < int(plan.columns[std::size_t(c)].size()); ++r)
            paintRow(*painter, c, r);
    }

    // The caption of the hovered word; equal words show theirs on one another.
    const QRectF caption = captionRect(size());
    const QFont semibold = TypeScale::font(12, QFont::DemiBold);
    const QFont regular = TypeScale::font(12);
    // Counts pairs in the order retarget filled the targets. The step comes before the skip, so a
    // hidden caption still uses up its index.
    int index = -1;
    for (const auto& column : plan.columns) {
        for (const Words::Pair& pair : column) {
            const double opacity = captionOpacity(++index);
            if (opacity <= 0)
                continue;
            painter->setOpacity(opacity);
            const QString rest = WordsScreen::caption(pair.word);
            const double head = QFontMetricsF(semibold).horizontalAdvance(pair.word.replacement);
            const double tail = QFontMetricsF(regular).horizontalAdvance(rest);
            const double left = caption.center().x() - (head + tail) / 2;
            const double line = baselineIn(regular, caption.top(), caption.height());
            painter->setFont(semibold);
            painter->setPen(ink.text);
            painter->drawText(QPointF(left, line), pair.word.replacement);
            painter->setFont(regular);
            painter->setPen(ink.scene.gray);
            painter->drawText(QPointF(left + head, line), rest);
        }
    }
    painter->setOpacity(1);
}

// Draws the row at its resting rectangle plus offsets from the screen's animation values.
// Opacities multiply the painter's own, and each block restores what it set.
void WordsView::paintRow(QPainter& painter, int c, int r) const
{
    const Words::Plan& plan = m_screen->plan();
    const Words::Size& size = plan.size;
    const Words::Pair& pair = plan.columns[std::size_t(c)][std::size_t(r)];
    const Ink& ink = m_screen->ink();
    const WordsScreen::Row at = m_screen->row(c, r);
    const QRectF row = rowRect(this->size(), c, r);
    const double hw = plan.hw[std::size_t(c)];
    const double lift = (1 - at.rise) * 6;

    // The old spelling, at the trailing edge of its column, struck through.
    {
        const QFont font = TypeScale::font(size.hf);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(pair.word.text);
        const double frame = size.hf * 1.3;
        const double top = row.center().y() - frame / 2;
        painter.save();
        painter.setOpacity(painter.opacity() * at.show);
        painter.translate((1 - at.show) * 14, lift);
        const double left = row.left() + hw - textWidth;
        painter.setFont(font);
        painter.setPen(ink.scene.gray);
        painter.drawText(QPointF(left, baselineIn(font, top, frame)), pair.word.text);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink.wrong);
        // Grows from the left and overhangs the word by 1 at both ends: for a word 60 wide, strike
        // 0.5 draws 31 of 62.
        painter.drawRoundedRect(QRectF(left - 1, top + frame * 0.56 - 0.75, (textWidth + 2) * at.strike, 1.5), 1, 1);
        painter.restore();
    }

    // The arrow, centred in its slot.
    {
        painter.save();
        painter.setOpacity(painter.opacity() * at.show);
        const QRectF square(
            row.left() + hw + (size.ar - size.ai) / 2, row.center().y() - size.ai / 2 + lift, size.ai, size.ai);
        painter.fillPath(Arrow::path(square), ink.scene.dim);
        painter.restore();
    }

    // The pill, rolling from the old spelling to the new one.
    {
        const bool hovered = m_screen->isHovered(pair.word);
        const double width = ease::lerp(pair.xw, pair.yw, at.roll);
        const double home = row.left() + hw + size.ar;
        // At slide 0 an unrolled pill is centred on the arrow slot; at 1 it rests in its column.
        // With a slot of 40 and an old width of 100 it starts 70 left of home, which puts its
        // centre 20 left of home, mid-slot.
        const QRectF pill(home - (size.ar + pair.xw) / 2 * (1 - at.slide), row.top() + lift, width, size.ph);
        painter.save();
        painter.setOpacity(painter.opacity() * at.rise);
        QPainterPath shape;
        shape.addRoundedRect(pill, pillRadius, pillRadius);
        painter.fillPath(shape, ink.scene.object);
        const auto border = [&](const QColor& colour, double line) {
            // A stroke straddles its path, so an inset of half its width keeps the outer edge on
            // the pill's: a line of 1.5 gets 0.75 and radius 9.25.
            const QRectF inside = pill.adjusted(line / 2, line / 2, -line / 2, -line / 2);
            painter.setPen(QPen(colour, line));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(inside, pillRadius - line / 2, pillRadius - line / 2);
        };
        border(ink.scene.hair, 0.5);
        {
            // Laid over the neutral pill in proportion to roll, so the accent and its stronger
            // hover border appear as the new spelling rolls in.
            painter.save();
            painter.setOpacity(painter.opacity() * at.roll);
            painter.fillPath(shape, SceneTokens::mix(ink.scene.accent, ink.scene.object, ink.dark ? 0.22 : 0.12));
            const double strength = hovered ? (ink.dark ? 0.58 : 0.46) : (ink.dark ? 0.32 : 0.24);
            border(faded(ink.scene.accent, strength), hovered ? 1.5 : 1);
            painter.restore();
        }
        // Set after the borders so that it cuts the rolling text and not their edges. Intersecting
        // keeps a clip the painter came with.
        painter.setClipPath(shape, Qt::IntersectClip);
        // The distance both spellings travel: for a height of 34, 19.72 rounds to 20. Halfway
        // through the roll the old one is 10 above its baseline and the new one 10 below.
        const double m = std::round(size.ph * 0.58);
        const QFont medium = TypeScale::font(size.pf, QFont::Medium);
        const QFont semibold = TypeScale::font(size.pf, QFont::DemiBold);
        const double left = pill.left() + size.pad;
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - at.roll));
        painter.setFont(medium);
        painter.setPen(ink.scene.ink);
        painter.drawText(QPointF(left, baselineIn(medium, pill.top(), size.ph) - at.roll * m), pair.word.text);
        painter.restore();
        // The inner restore has brought back the pill's opacity, so this multiplies that and not
        // the old spelling's.
        painter.setOpacity(painter.opacity() * at.roll);
        painter.setFont(semibold);
        painter.setPen(ink.text);
        painter.drawText(
            QPointF(left, baselineIn(semibold, pill.top(), size.ph) + (1 - at.roll) * m), pair.word.replacement);
        painter.restore();
    }
}

} // namespace veltrin
