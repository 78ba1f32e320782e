/*
 * Keeps header fields as a plain list in order, and each lookup scans it with one case-blind name
 * comparison, so a name may occur several times without an index to maintain.
 */
#include "platform/http/Fields.hpp"

namespace veltrin::platform::http {

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Values must match exactly: "Accept: a" equals "accept: a" but not "Accept: A".
bool Fields::Field::operator==(const Field& other) const
{
    return sameName(name, other.name) && value == other.value;
}

void Fields::append(const QString& name, const QString& value)
{
    m_fields.append({ name, value });
}

// Setting "A" to 9 in A:1, B:2, a:3 leaves A:9, B:2. The first field keeps its own spelling of the
// name.
void Fields::set(const QString& name, const QString& value)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < m_fields.size();) {
        if (!sameName(m_fields[i].name, name)) {
            ++i;
        } else if (first < 0) {
            first = i;
            m_fields[i].value = value;
            ++i;
        } else {
            // The next field moves into this place, so `i` stays.
            m_fields.removeAt(i);
        }
    }
    if (first < 0)
        append(name, value);
}

void Fields::remove(const QString& name)
{
    m_fields.removeIf([&](const Field& field) { return sameName(field.name, name); });
}

bool Fields::contains(const QString& name) const
{
    return std::any_of(
        m_fields.begin(), m_fields.end(), [&](const Field& field) { return sameName(field.name, name); });
}

std::optional<QString> Fields::value(const QString& name) const
{
    // Stays unset until a match, so a field with an empty value differs from no field.
    std::optional<QString> joined;
    for (const Field& field : m_fields) {
        if (!sameName(field.name, name))
            continue;
        if (joined)
            joined->append(QLatin1StringView(", ")).append(field.value);
        else
            joined = field.value;
    }
    return joined;
}

} // namespace veltrin::platform::http
