/*
 * Carries a decoding failure and the path to it. Each level the error passes through makes a new
 * copy with its own key or index in front, so the path grows from the inside out.
 */
#include "schemas/DecodingError.hpp"

namespace veltrin::Components::Schemas {

// Members initialize in declaration order, so m_what must be declared after the path and reason
// that description() reads.
DecodingError::DecodingError(QString reason, Kind kind, QString expectedType)
    : m_reason(std::move(reason))
    , m_kind(kind)
    , m_expectedType(std::move(expectedType))
    , m_what(description().toStdString())
{
}

DecodingError::DecodingError(const DecodingError& inner, QString path, QString component)
    : m_path(std::move(path))
    , m_components(QStringList { std::move(component) } + inner.m_components)
    , m_reason(inner.m_reason)
    , m_kind(inner.m_kind)
    , m_expectedType(inner.m_expectedType)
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
        return { *this, key, key };
    // An index follows its key without a dot: speech before [2].url gives speech[2].url.
    if (m_path.startsWith(u'['))
        return { *this, key + m_path, key };
    return { *this, key + u'.' + m_path, key };
}

DecodingError DecodingError::inElement(qsizetype index) const
{
    const QString element = u'[' + QString::number(index) + u']';
    // Nested arrays join directly, as in [0][1], while a member after an index takes a dot, as in
    // [2].url.
    if (m_path.isEmpty() || m_path.startsWith(u'['))
        return { *this, element + m_path, QString::number(index) };
    return { *this, element + u'.' + m_path, QString::number(index) };
}

} // namespace veltrin::Components::Schemas
