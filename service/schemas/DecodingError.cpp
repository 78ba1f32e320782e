/*
 * Builds decoding errors whose path grows from the inside out as enclosing readers wrap them. A
 * fault in "time" becomes "[3].time" through inElement(3), then "events[3].time" through
 * inMember("events").
 */
#include "service/schemas/DecodingError.hpp"

namespace veltrin::Components::Schemas {

DecodingError::DecodingError(QString reason) : DecodingError(QString(), std::move(reason)) { }

// description() reads the path and reason, so both must be initialised before m_what.
DecodingError::DecodingError(QString path, QString reason)
    : m_path(std::move(path))
    , m_reason(std::move(reason))
    , m_what(description().toStdString())
{
}

QString DecodingError::description() const
{
    return m_path.isEmpty() ? m_reason : m_path + QLatin1StringView(": ") + m_reason;
}

DecodingError DecodingError::inMember(const QString& key) const
{
    if (m_path.isEmpty())
        return { key, m_reason };
    // An index attaches directly to its key; only a key after a key takes a dot.
    if (m_path.startsWith(u'['))
        return { key + m_path, m_reason };
    return { key + u'.' + m_path, m_reason };
}

DecodingError DecodingError::inElement(qsizetype index) const
{
    const QString element = u'[' + QString::number(index) + u']';
    if (m_path.isEmpty() || m_path.startsWith(u'['))
        return { element + m_path, m_reason };
    return { element + u'.' + m_path, m_reason };
}

} // namespace veltrin::Components::Schemas
