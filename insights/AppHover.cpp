/*
 * Holds one hovered id; a late leave from another row cannot clear it.
 */
#include "insights/AppHover.hpp"

namespace veltrin {

void AppHover::setId(const QString& id)
{
    if (m_id == id)
        return;
    m_id = id;
    Q_EMIT idChanged();
}

void AppHover::leave(const QString& id)
{
    if (m_id == id)
        setId({});
}

} // namespace veltrin
