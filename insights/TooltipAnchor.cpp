/*
 * Keeps the host's list of targets in step with this item. A setter given a new value, or a change
 * of scene, leads to republish(), which withdraws the old entry before it offers a new one. m_host
 * is the host asked for and m_published the one holding the entry, so a withdrawal still reaches
 * the old host after setHost() has replaced m_host.
 */
#include "insights/TooltipAnchor.hpp"

namespace veltrin {

TooltipAnchor::TooltipAnchor(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

TooltipAnchor::~TooltipAnchor()
{
    if (m_published)
        m_published->withdraw(this);
}

void TooltipAnchor::setHost(TooltipHost* host)
{
    if (m_host == host)
        return;
    m_host = host;
    republish();
    Q_EMIT changed();
}

void TooltipAnchor::setDay(const QDate& day)
{
    if (m_day == day)
        return;
    m_day = day;
    republish();
    Q_EMIT changed();
}

void TooltipAnchor::setAppId(const QString& id)
{
    if (m_appId == id)
        return;
    m_appId = id;
    republish();
    Q_EMIT changed();
}

void TooltipAnchor::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    republish();
    Q_EMIT changed();
}

void TooltipAnchor::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_published)
        m_published->moved(this);
}

void TooltipAnchor::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    // republish() reads window(), so an item that leaves its scene withdraws and one that enters a
    // scene publishes.
    if (change == ItemSceneChange)
        republish();
}

void TooltipAnchor::republish()
{
    if (m_published) {
        m_published->withdraw(this);
        m_published = nullptr;
    }
    if (!m_active || !m_host || !window())
        return;
    // A valid day wins over an application id; with neither, m_published stays null.
    if (m_day.isValid())
        m_host->publish(this, m_day);
    else if (!m_appId.isEmpty())
        m_host->publish(this, m_appId);
    else
        return;
    m_published = m_host;
}

} // namespace veltrin
