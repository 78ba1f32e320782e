/*
 * Maps content types to and from text and joins them, with their qualities, into the value of an
 * "Accept" field.
 */
#include "service/AcceptableContentType.hpp"

namespace veltrin::Operations {

namespace {
const QString jsonType = QStringLiteral("application/json");
} // namespace

AcceptableContentType::AcceptableContentType(const QString& rawValue)
{
    // An empty m_other stands for json, so "Application/JSON" equals json() and reads back in
    // lower case.
    if (rawValue.toLower() != jsonType)
        m_other = rawValue;
}

QString AcceptableContentType::rawValue() const
{
    return m_other.value_or(jsonType);
}

QList<AcceptEntry> defaultAccept()
{
    QList<AcceptEntry> entries;
    for (const AcceptableContentType& type : AcceptableContentType::allCases())
        entries.append({ type });
    return entries;
}

QString acceptField(const QList<AcceptEntry>& entries)
{
    QStringList parts;
    for (const AcceptEntry& entry : entries) {
        // Full quality is the default in HTTP and is left unsaid. Padding to three digits keeps
        // small values right: 50 gives "0.050", not "0.50".
        if (entry.quality == 1000)
            parts.append(entry.contentType.rawValue());
        else
            parts.append(entry.contentType.rawValue() + QLatin1StringView("; q=")
                + QString::number(entry.quality / 1000) + u'.'
                + QStringLiteral("%1").arg(entry.quality % 1000, 3, 10, QLatin1Char('0')));
    }
    return parts.join(QLatin1StringView(", "));
}

} // namespace veltrin::Operations
