/*
 * Derives the lock, badges and help of a sidebar row from its note, so setNote alone changes them,
 * and one signal makes QML read them all again.
 */
#include "window/SidebarEntry.hpp"

namespace veltrin {

SidebarEntry::SidebarEntry(Page page, QObject* parent)
    : QObject(parent)
    , m_page(page)
{
}

QString SidebarEntry::symbol() const
{
    return isLocked() ? QStringLiteral("lock.fill") : page::symbol(m_page);
}

void SidebarEntry::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    Q_EMIT changed();
}

void SidebarEntry::setNote(const std::optional<SidebarNote>& note)
{
    if (m_note == note)
        return;
    m_note = note;
    Q_EMIT changed();
}

} // namespace veltrin
