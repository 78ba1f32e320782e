/*
 * Shows the catalogue's languages as a list of switches backed by one stored setting. The rows are
 * built once and keep their order; only the picked list changes. set() writes a new list to the
 * defaults, and reread() takes it back from there, which is also how changes by other writers
 * arrive.
 */
#include "window/LanguagesPage.hpp"

#include "platform/core/Defaults.hpp"

#include <algorithm>

namespace veltrin {

LanguagesPage::LanguagesPage(World world, QObject* parent)
    : QAbstractListModel(parent)
    , m_world(std::move(world))
{
    QList<SpokenLanguage> all = SpokenLanguage::all(m_world.catalog);
    std::stable_sort(
        all.begin(), all.end(), [](const SpokenLanguage& a, const SpokenLanguage& b) { return a.name() < b.name(); });
    m_rows.reserve(all.size());
    for (const SpokenLanguage& language : all)
        m_rows.append({ language, language.native(), subtitle(language) });
    m_picked = SpokenLanguage::chosen(m_world.catalog, m_world.defaults.string(SpokenLanguage::key()));
    connect(&m_world.defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == SpokenLanguage::key())
            reread();
    });
}

QString LanguagesPage::subtitle(const SpokenLanguage& language)
{
    const QString name = language.name();
    return name == language.native() ? QString() : name;
}

int LanguagesPage::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LanguagesPage::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    const bool on = m_picked.contains(row.language);
    switch (role) {
    case CodeRole:
        return row.language.code();
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case OnRole:
        return on;
    case EnabledRole:
        // With one language picked its own switch is locked, while the others stay free to be
        // turned on.
        return !(on && m_picked.size() == 1);
    default:
        return {};
    }
}

QHash<int, QByteArray> LanguagesPage::roleNames() const
{
    return { { CodeRole, "code" }, { TitleRole, "title" }, { SubtitleRole, "subtitle" }, { OnRole, "on" },
        { EnabledRole, "enabled" } };
}

QList<SpokenLanguage> LanguagesPage::picked() const
{
    return m_picked;
}

void LanguagesPage::set(int row, bool on)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const SpokenLanguage& language = m_rows[row].language;
    QList<SpokenLanguage> list = m_picked;
    if (on) {
        if (list.contains(language))
            return;
        list.append(language);
    } else {
        // This refuses to empty the list even if a view ignores `enabled`: from two picks one can
        // go, and the one left stays.
        if (!list.contains(language) || list.size() == 1)
            return;
        list.removeAll(language);
    }
    m_world.defaults.store(SpokenLanguage::key(), SpokenLanguage::stored(list));
    reread(); // the defaults announce the change later; the switches move now
    m_world.settle();
}

void LanguagesPage::reread()
{
    QList<SpokenLanguage> picked
        = SpokenLanguage::chosen(m_world.catalog, m_world.defaults.string(SpokenLanguage::key()));
    // After set() has reread the list, the later announcement from the defaults finds it equal and
    // ends here, so views are not told twice.
    if (picked == m_picked)
        return;
    m_picked = std::move(picked);
    // All rows are announced because one switch can affect another: picking a second language also
    // enables the first one's switch.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { OnRole, EnabledRole });
}

} // namespace veltrin
