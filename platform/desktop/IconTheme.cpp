/*
 * Turns an icon name and a wanted size into a file path by reading theme indexes from disk again
 * on each lookup. find() walks a growing list of themes; for each one themeIndex() loads the index
 * and inTheme() ranks its directories, testing files as it goes. The first theme that has the icon
 * at any size ends the search, so a poor size in an early theme beats an exact one in a later
 * theme. Nothing is cached, and the two member lists are only read after construction.
 */
#include "platform/desktop/IconTheme.hpp"

#include "platform/desktop/DesktopEntries.hpp"

#include <QFileInfo>
#include <QSet>

#include <array>
#include <tuple>

namespace veltrin::platform {
namespace {

constexpr std::array<const char*, 3> extensions { ".png", ".svg", ".xpm" };

// The groups of an index.theme: group name -> key -> value.
using Index = QHash<QString, QHash<QString, QString>>;

// Lines before the first group header land under the empty group name. A key repeated in a group
// keeps its last value, and a group that appears twice is merged into one.
std::optional<Index> readIndex(const QString& path)
{
    const auto bytes = readRegularFile(path, DesktopEntries::maximumFileSize);
    if (!bytes)
        return std::nullopt;
    Index index;
    QString group;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without "=" or with nothing before it are dropped. Only the first "=" splits, so a
        // value may contain more of them.
        if (equals > 0)
            index[group].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return index;
}

QStringList listOf(const QString& value)
{
    return value.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool isIconFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() <= DesktopEntries::maximumFileSize;
}

// The index of `theme` in the first data folder that has one.
std::optional<Index> themeIndex(const QStringList& dataFolders, const QString& theme)
{
    for (const QString& data : dataFolders) {
        // An index that can be read ends the search even when it holds no groups; indexes of the
        // same theme in later folders are not merged in.
        if (auto index = readIndex(data + QStringLiteral("/icons/") + theme + QStringLiteral("/index.theme")))
            return index;
    }
    return std::nullopt;
}

// Looks for `name` in the directories that the index lists, trying each in all data folders, since
// a theme's files may be spread over several while its index comes from one.
std::optional<QString> inTheme(
    const QStringList& dataFolders, const QString& theme, const Index& index, const QString& name, int size)
{

    // (how far from the wanted size, as a category and a distance, extension) of the best file so far.
    std::optional<std::tuple<int, int, int>> best;
    QString found;
    for (const QString& directory :
        listOf(index.value(QStringLiteral("Icon Theme")).value(QStringLiteral("Directories")))) {
        const QHash<QString, QString> keys = index.value(directory);
        const int nominal = keys.value(QStringLiteral("Size")).toInt();
        // toInt() gives 0 for a missing or malformed Size, so such a directory is skipped here, as
        // are those meant for scaled displays.
        if (keys.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt() != 1 || nominal <= 0)
            continue;
        const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
        int minimum = nominal;
        int maximum = nominal;
        if (type == QLatin1StringView("Scalable")) {
            minimum = keys.value(QStringLiteral("MinSize"), QString::number(nominal)).toInt();
            maximum = keys.value(QStringLiteral("MaxSize"), QString::number(nominal)).toInt();
        } else if (type == QLatin1StringView("Threshold")) {
            const int threshold = keys.value(QStringLiteral("Threshold"), QStringLiteral("2")).toInt();
            // With the default threshold of 2, a directory of Size=32 serves 30 to 34.
            minimum = nominal - threshold;
            maximum = nominal + threshold;
        }
        // Category 0 covers the wanted size, 1 is too large and 2 too small. For 96, fixed
        // directories of 48, 128 and 256 give (2, 48), (1, 32) and (1, 160), so 128 wins.
        const std::pair<int, int> fit = minimum <= size && size <= maximum ? std::pair { 0, 0 }
            : minimum > size                                               ? std::pair { 1, minimum - size }
                                                                           : std::pair { 2, size - maximum };
        for (int e = 0; e < int(extensions.size()); ++e) {
            const std::tuple<int, int, int> rank { fit.first, fit.second, e };
            // Tuples compare from the left, so size counts before extension. A rank that is no
            // better is skipped before the disk is touched, and on a tie the directory listed
            // first stays.
            if (best && !(rank < *best))
                continue;
            for (const QString& data : dataFolders) {
                const QString path = data + QStringLiteral("/icons/") + theme + QLatin1Char('/') + directory
                    + QLatin1Char('/') + name + QLatin1StringView(extensions[e]);
                if (isIconFile(path)) {
                    best = rank;
                    found = path;
                    break;
                }
            }
        }
    }
    if (best)
        return found;
    return std::nullopt;
}

} // namespace

IconTheme::IconTheme(QStringList data, QStringList themes)
    : m_data(std::move(data))
    , m_themes(std::move(themes))
{
}

std::optional<QString> IconTheme::find(const QString& name, int size) const
{
    QStringList order = m_themes;
    QSet<QString> seen;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString theme = order[i];
        // Theme names become part of a path, so unfit ones are passed over. `seen` also ends the
        // loop when themes inherit each other.
        if (theme.isEmpty() || seen.contains(theme) || !DesktopEntries::isLookupSafe(theme))
            continue;
        seen.insert(theme);
        const std::optional<Index> index = themeIndex(m_data, theme);
        if (!index)
            continue;
        if (const auto path = inTheme(m_data, theme, *index, name, size))
            return path;
        // What the theme inherits is searched right after it, before the next given theme.
        const QStringList inherits
            = listOf(index->value(QStringLiteral("Icon Theme")).value(QStringLiteral("Inherits")));
        // Inserting at i + 1 + k keeps the parents in their own order: for the list A, B where A
        // inherits X, Y, the search runs A, X, Y, B.
        for (qsizetype k = 0; k < inherits.size(); ++k)
            order.insert(i + 1 + k, inherits[k].trimmed());
    }
    // When hicolor was given or inherited it has already been searched above.
    if (!seen.contains(QStringLiteral("hicolor"))) {
        if (const auto index = themeIndex(m_data, QStringLiteral("hicolor"))) {
            if (const auto path = inTheme(m_data, QStringLiteral("hicolor"), *index, name, size))
                return path;
        }
    }
    for (const QString& data : m_data) {
        for (const char* extension : extensions) {
            const QString path = data + QStringLiteral("/pixmaps/") + name + QLatin1StringView(extension);
            if (isIconFile(path))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace veltrin::platform
