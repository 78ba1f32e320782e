/*
 * Keeps an event filter on the window that holds the item and turns an Escape press there into
 * dismissed(). Changes of the active flag and moves between windows both go through rewatch(),
 * which takes the filter off the old window before it installs it on the new one.
 */
#include "insights/StatisticsEscapeKey.hpp"

#include <QKeyEvent>

namespace veltrin {

StatisticsEscapeKey::StatisticsEscapeKey(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

StatisticsEscapeKey::~StatisticsEscapeKey()
{
    if (m_watched)
        m_watched->removeEventFilter(this);
}

void StatisticsEscapeKey::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // The flag is set first because rewatch() reads it.
    rewatch(window());
    Q_EMIT activeChanged();
}

void StatisticsEscapeKey::rewatch(QQuickWindow* window)
{
    QQuickWindow* wanted = m_active ? window : nullptr;
    if (wanted == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = wanted;
    if (m_watched)
        m_watched->installEventFilter(this);
}

void StatisticsEscapeKey::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    // The window is null when the item leaves its scene, which removes the filter.
    if (change == ItemSceneChange)
        rewatch(data.window);
}

bool StatisticsEscapeKey::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Q_EMIT dismissed();
        return true;
    }
    return QQuickItem::eventFilter(watched, event);
}

} // namespace veltrin
