/*
 * Turns the lock flag and the optional minutes into the row's texts; a lock without minutes leaves
 * them all empty.
 */
#include "window/SidebarNote.hpp"

namespace veltrin {

QString SidebarNote::badge() const
{
    if (!m_locked)
        return QStringLiteral("NEW");
    return m_minutes ? QString::number(*m_minutes) + QStringLiteral(" MIN LEFT") : QString();
}

QString SidebarNote::shortBadge() const
{
    // Only a lock with minutes has a shorter form: 5 gives "5 MIN" here and "5 MIN LEFT" in
    // badge().
    if (m_locked && m_minutes)
        return QString::number(*m_minutes) + QStringLiteral(" MIN");
    return badge();
}

QString SidebarNote::help(const QString& title) const
{
    if (!m_locked || !m_minutes)
        return {};
    return QStringLiteral("Dictate ") + QString::number(*m_minutes) + QStringLiteral(" more ")
        + (*m_minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes")) + QStringLiteral(" to unlock ")
        + title;
}

} // namespace veltrin
