/*
 * Keeps the loaded takes in one list, newest first, which refresh extends at the front and
 * loadMore at the back. Opening goes through openTake, which combines the heights recorded by
 * measured with the offset from scrolledTo to work out the scroll when the open take above closes.
 */
#include "insights/HistoryList.hpp"

#include "store/Sample.hpp"

#include <QMetaObject>

namespace veltrin {

HistoryList::HistoryList(Dataset& dataset, QObject* parent)
    : QObject(parent)
    , m_dataset(dataset)
{
}

qsizetype HistoryList::indexOf(const QString& id) const
{
    for (qsizetype index = 0; index < m_samples.size(); ++index)
        if (m_samples.at(index)->identifier() == id)
            return index;
    return -1;
}

// Walks the newest page until it meets a take no newer than the first one held, so listed takes
// are not added twice. This relies on pages and list both running newest first.
void HistoryList::refresh()
{
    const Takes newest = m_dataset.page(std::nullopt);
    const bool first = m_samples.isEmpty();
    Takes added;
    for (const auto& sample : newest) {
        if (!first && sample->recordedAt() <= m_samples.first()->recordedAt())
            break;
        added.append(sample);
    }
    // A page shorter than perPage means nothing older is left. Later refreshes leave m_more alone,
    // since the newest page says nothing about the list's end.
    if (first)
        m_more = newest.size() == Dataset::perPage;
    m_read = true;
    m_samples = added + m_samples;
    emit samplesChanged();
}

void HistoryList::loadMore()
{
    if (!m_more)
        return;
    const std::optional<QDateTime> before
        = m_samples.isEmpty() ? std::nullopt : std::optional(m_samples.last()->recordedAt());
    if (m_loadedBefore == before)
        return;
    m_loadedBefore = before;
    const Takes page = m_dataset.page(before);
    m_more = page.size() == Dataset::perPage;
    m_samples.append(page);
    emit samplesChanged();
}

void HistoryList::setOpened(const std::optional<QString>& id)
{
    if (m_opened == id)
        return;
    m_opened = id;
    emit openedChanged();
}

void HistoryList::openTake(const std::optional<QString>& id)
{
    m_pending.reset();
    if (!id || !m_opened || m_opened == id) {
        setOpened(id);
        return;
    }
    const QString open = *m_opened;
    const qsizetype above = indexOf(open);
    const qsizetype below = indexOf(*id);
    const bool measured = m_heights.contains(open) && m_folded.contains(open);
    if (above < 0 || below < 0 || above >= below || !measured) {
        setOpened(id);
        return;
    }
    // The close and the scroll land in one update; the open waits a turn, so
    // it is measured against the list as it stands after the close.
    setOpened(std::nullopt);
    // With an offset of 500, an open height of 300 and a folded one of 60, the list moves to 260;
    // from an offset of 100 it stops at 0.
    emit scrollTo(std::max(m_offset - (m_heights.value(open) - m_folded.value(open)), 0.0));
    m_pending = id;
    QMetaObject::invokeMethod(
        this,
        [this, wanted = *id] {
            // A later openTake, or the removal of this take, has changed m_pending by now, and the
            // outdated open must not run.
            if (m_pending != wanted)
                return;
            m_pending.reset();
            setOpened(wanted);
        },
        Qt::QueuedConnection);
}

void HistoryList::toggle(const QString& id)
{
    openTake(m_opened == id ? std::nullopt : std::optional(id));
}

bool HistoryList::remove(const QString& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_dataset.discard(m_samples.at(index)))
        return false;
    if (m_opened == id)
        setOpened(std::nullopt);
    if (m_pending == id)
        m_pending.reset();
    m_heights.remove(id);
    m_folded.remove(id);
    m_samples.removeIf([&](const std::shared_ptr<Sample>& sample) { return sample->identifier() == id; });
    emit samplesChanged();
    ++m_revision;
    emit revisionChanged();
    return true;
}

// The hover case only reports; clearing the hover is left to the caller.
HistoryList::Escaped HistoryList::escape(bool headerHovered)
{
    if (headerHovered)
        return Escaped::hover;
    if (!m_opened)
        return Escaped::nothing;
    openTake(std::nullopt);
    return Escaped::take;
}

void HistoryList::measured(const QString& id, double height)
{
    m_heights.insert(id, height);
    // The open take keeps its last folded height, which openTake needs to tell how much closing it
    // takes away.
    if (m_opened != id)
        m_folded.insert(id, height);
}

} // namespace veltrin
