/*
 * Reads the entry text line by line into a hash from key to unescaped value. Translations are
 * stored under their full spelling, such as "Name[de]", so localized() only builds the spellings
 * to try and asks value() for each.
 */
#include "platform/desktop/DesktopEntry.hpp"

#include <QList>

namespace veltrin::platform {
namespace {

QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        // Both characters are consumed together, so two backslashes followed by "n" give one
        // backslash and an "n", not a line break.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default: // not an escape of this format: kept as written
            out.append(c);
            out.append(next);
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text)
{
    DesktopEntry entry;
    bool found = false;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Only the first [Desktop Entry] group counts; a repeat is an error of the file.
            inGroup = !found && line == QLatin1StringView("[Desktop Entry]");
            // Stays true once the group was seen, while inGroup ends at the next header; an empty
            // group therefore still parses.
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins. Blanks are trimmed before unescaping, so a leading
        // space written as \s survives, and further "=" signs belong to the value.
        if (!entry.m_values.contains(key))
            entry.m_values.insert(key, unescape(QStringView(line).mid(equals + 1).trimmed()));
    }
    if (!found)
        return std::nullopt;
    return entry;
}

std::optional<QString> DesktopEntry::value(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> DesktopEntry::localized(const QString& key, const QString& locale) const
{
    // "de_DE.UTF-8@euro" is cut to "de_DE"; for Name this tries Name[de_DE], Name[de] and then
    // Name. An empty locale or "C" goes straight to the plain key.
    QString name = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    QStringList tried;
    if (!name.isEmpty() && name != QLatin1StringView("C")) {
        tried.append(name);
        const QString language = name.section(QLatin1Char('_'), 0, 0);
        if (language != name)
            tried.append(language);
    }
    for (const QString& tag : tried) {
        if (const auto found = value(key + QLatin1Char('[') + tag + QLatin1Char(']')))
            return found;
    }
    return value(key);
}

} // namespace veltrin::platform
