/*
 * Paints one application's icon, looked up in the shared store at each paint rather than kept
 * here. A new store, a new id, an arriving entry or an appearance change each schedules a repaint,
 * so paint() alone decides between the icon and the placeholder symbol.
 */
#include "insights/ApplicationIconTile.hpp"

#include "insights/AppIcons.hpp"
#include "insights/StatisticsStyle.hpp"
#include "platform/ui/Symbols.hpp"

#include <QPainter>
#include <QPainterPath>

namespace veltrin {

ApplicationIconTile::ApplicationIconTile(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_appearance(*this, nullptr, [this] { update(); })
{
    setAntialiasing(true);
}

void ApplicationIconTile::setIcons(AppIcons* icons)
{
    if (m_icons == icons)
        return;
    // The old store's connection has to go first, or its arrivals would go on repainting the tile.
    // On the first call the handle is empty and this does nothing.
    disconnect(m_arrivals);
    m_icons = icons;
    if (m_icons) {
        // The id is compared when the signal comes, so setAppId() need not reconnect.
        m_arrivals = connect(m_icons, &AppIcons::changed, this, [this](const QString& id) {
            if (id == m_id)
                update();
        });
    }
    Q_EMIT changed();
    update();
}

void ApplicationIconTile::setAppId(const QString& id)
{
    if (m_id == id)
        return;
    m_id = id;
    Q_EMIT changed();
    update();
}

void ApplicationIconTile::classBegin()
{
    QQuickPaintedItem::classBegin();
    // The QML engine calls classBegin() after construction and before it sets properties; an item
    // has no QML engine yet in its constructor.
    m_appearance.begin();
}

void ApplicationIconTile::paint(QPainter* painter)
{
    // The tile is the largest square that fits, set at the top left margin: an item of 36 × 36
    // gives a side of 32 and a radius of about 8.5. An item no larger than its margins draws
    // nothing.
    const double side = std::min(width(), height()) - 2 * margin;
    if (!(side > 0))
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(margin, margin, side, side);
    const double radius = side * 0.267;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);

    // Two fills of about 5% black, half a point apart, overlap to about 10% with a softer lower
    // edge; the opaque plate then covers all but that edge.
    painter->fillPath(shape.translated(0, 1), QColor(0, 0, 0, 13));
    painter->fillPath(shape.translated(0, 0.5), QColor(0, 0, 0, 13));
    painter->fillPath(shape, StatisticsStyle::adaptive(0xFBFBFC, 0x2B2B32, m_appearance.isDark()));

    painter->save();
    // Cuts square icon corners to the tile's shape; restore() below lifts the clip.
    painter->setClipPath(shape);
    const QImage image = m_icons ? m_icons->image(m_id) : QImage();
    if (!image.isNull()) {
        // On a side of 32, an 80 × 40 icon becomes 32 × 16 and is centred, with the plate showing
        // above and below.
        QSizeF fitted = QSizeF(image.size()).scaled(tile.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(tile.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
    } else {
        painter->fillRect(tile, StatisticsStyle::adaptive(0xE6E5ED, 0x45434E, m_appearance.isDark()));
        // The symbol keeps the middle 56% of the tile, about 18 points of 32.
        const double padding = side * 0.22;
        const QRectF symbol = tile.adjusted(padding, padding, -padding, -padding);
        painter->setPen(StatisticsStyle::adaptive(0x9492A2, 0xB4B1C3, m_appearance.isDark()));
        painter->setFont(platform::Symbols::font(symbol.height()));
        painter->drawText(symbol, Qt::AlignCenter, platform::Symbols::glyph(QStringLiteral("square.grid.2x2.fill")));
    }
    painter->restore();
}

} // namespace veltrin
