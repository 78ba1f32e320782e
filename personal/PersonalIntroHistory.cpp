/*
 * Keeps the set of accounts in memory for lookups and touches the defaults only at construction
 * and in record(), which merges before it writes.
 */
#include "personal/PersonalIntroHistory.hpp"

#include "platform/core/Defaults.hpp"

#include <QStringList>

#include <algorithm>

namespace veltrin {

PersonalIntroHistory::PersonalIntroHistory(platform::Defaults& defaults)
    : m_defaults(&defaults)
    , m_viewers(stored())
{
}

QSet<QString> PersonalIntroHistory::stored() const
{
    const std::optional<QVariantList> array = m_defaults->array(key.toString());
    QSet<QString> ids;
    if (!array)
        return ids;
    for (const QVariant& element : *array) {
        // One element that is not a string discards the whole list, including ids already read.
        if (element.typeId() != QMetaType::QString)
            return {};
        ids.insert(element.toString());
    }
    return ids;
}

void PersonalIntroHistory::record(const QString& account)
{
    m_viewers.unite(stored());
    m_viewers.insert(account);
    // A QSet has no fixed order, so sorting makes equal sets store equal arrays.
    QStringList sorted(m_viewers.begin(), m_viewers.end());
    std::sort(sorted.begin(), sorted.end());
    QVariantList array;
    for (const QString& id : sorted)
        array.append(id);
    m_defaults->set(key.toString(), array);
}

} // namespace veltrin
