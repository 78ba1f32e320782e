/*
 * Presents the languages a user can pick as rows of pills: the preferred ones, a divider row that
 * carries no language, then the rest sorted by native name. The choice itself is not held here but
 * read from the defaults whenever a row is drawn, so toggle writes it there and the colour roles
 * read it back together with the accent. A change to either key, made here or elsewhere, ends in
 * refresh, as do changes of hover and appearance. The rows are laid down at construction and the
 * methods here only announce new data, so row numbers stay valid.
 */
#include "onboarding/languages/LanguageCloud.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/Accent.hpp"
#include "ui/Surface.hpp"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace veltrin {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// By the time the body runs, preferred has been moved from, so the body reads m_preferred. Two
// preferred languages and three others give pills in rows 0 and 1, the divider in row 2 and pills
// in rows 3 to 5.
LanguageCloud::LanguageCloud(platform::Defaults& defaults, const Catalog& catalog, QList<SpokenLanguage> preferred,
    QList<SpokenLanguage> rest, QObject* parent)
    : QAbstractListModel(parent)
    , m_defaults(defaults)
    , m_catalog(catalog)
    , m_preferred(std::move(preferred))
{
    for (const SpokenLanguage& language : m_preferred)
        m_rows.append(Row { language });
    // Without preferred languages there is nothing to divide, and the list starts directly with
    // the rest.
    if (!m_preferred.isEmpty())
        m_rows.append(Row {});
    for (const SpokenLanguage& language : rest)
        m_rows.append(Row { language });
    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == SpokenLanguage::key() || key == accent::key)
            refresh();
    });
}

// rest is called before the object exists, so it must not touch any member.
LanguageCloud::LanguageCloud(platform::Defaults& defaults, const Catalog& catalog, QObject* parent)
    : LanguageCloud(defaults, catalog, SpokenLanguage::preferred(catalog), rest(catalog), parent)
{
}

QList<SpokenLanguage> LanguageCloud::rest(const QList<SpokenLanguage>& all, const QList<SpokenLanguage>& preferred)
{
    QList<SpokenLanguage> result;
    std::copy_if(all.begin(), all.end(), std::back_inserter(result),
        [&](const SpokenLanguage& language) { return !preferred.contains(language); });
    // A fixed English collation keeps the order the same on every desktop locale; the stable sort
    // leaves names that compare equal in catalog order.
    QCollator collator { QLocale(QStringLiteral("en")) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.begin(), result.end(),
        [&](const SpokenLanguage& a, const SpokenLanguage& b) { return collator.compare(a.native(), b.native()) < 0; });
    return result;
}

QList<SpokenLanguage> LanguageCloud::rest(const Catalog& catalog)
{
    return rest(SpokenLanguage::all(catalog), SpokenLanguage::preferred(catalog));
}

void LanguageCloud::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    refresh();
}

QList<SpokenLanguage> LanguageCloud::choice() const
{
    const std::optional<QString> stored = m_defaults.string(SpokenLanguage::key());
    // Until something is stored, the preferred languages count as chosen.
    return stored ? SpokenLanguage::chosen(m_catalog, stored) : m_preferred;
}

void LanguageCloud::toggle(int row)
{
    if (row < 0 || row >= m_rows.size() || !m_rows[row].language)
        return;
    const SpokenLanguage& language = *m_rows[row].language;
    // Starts from what is shown as chosen, not from an empty list: with nothing stored and German
    // and English preferred, picking French stores French, German, English.
    QList<SpokenLanguage> choice = this->choice();
    // Called before the write, so that whoever listens for the changed key finds the tap already
    // made.
    if (tapped)
        tapped();
    if (choice.contains(language))
        choice.removeAll(language);
    else
        choice.prepend(language);
    // A failed write keeps the value for this run (Defaults), so the cloud
    // still shows what the user picked.
    (void)m_defaults.set(SpokenLanguage::key(), SpokenLanguage::stored(choice));
    refresh();
}

void LanguageCloud::enter(int row)
{
    if (row < 0 || row >= m_rows.size() || !m_rows[row].language || m_hovered == m_rows[row].language)
        return;
    m_hovered = m_rows[row].language;
    Q_EMIT hoveredChanged();
    refresh();
}

void LanguageCloud::leave(int row)
{
    // Only the pill that is hovered may clear the hover. When the pointer moves from one pill to
    // the next and the new enter arrives first, the late leave of the old pill must not wipe it
    // out.
    if (row < 0 || row >= m_rows.size() || !m_rows[row].language || m_hovered != m_rows[row].language)
        return;
    m_hovered.reset();
    Q_EMIT hoveredChanged();
    refresh();
}

void LanguageCloud::refresh()
{
    // The whole range is sent because an accent or appearance change recolours many rows; with no
    // rows there would be no valid last index.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

SceneTokens LanguageCloud::tokens() const
{
    return SceneTokens::make(accent::color(accent::stored(m_defaults), m_dark), m_dark);
}

int LanguageCloud::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LanguageCloud::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row& row = m_rows[index.row()];
    if (role == isDividerRole)
        return !row.language;
    if (!row.language) {
        // The divider: neutral values of each role's type, so views bind
        // to it like to a pill.
        switch (role) {
        case onRole:
        case hoverRole:
            return false;
        case washRole:
            return 0.0;
        case fillRole:
        case borderRole:
        case inkRole:
        case plusRole:
        case tickRole:
            return QColor(Qt::transparent);
        default:
            return QString();
        }
    }
    const SpokenLanguage& language = *row.language;
    const QString native = language.native();
    const QString name = language.name();
    const bool on = choice().contains(language);
    const bool hover = m_hovered == language;
    switch (role) {
    case codeRole:
        return language.code();
    case nativeRole:
        return native;
    case accessibleNameRole:
        // A pill whose two names differ is read out with both, as in "Deutsch, German"; a name
        // equal in both is said once.
        return native == name ? native : native + QStringLiteral(", ") + name;
    case tooltipRole:
        return native == name ? QString() : name;
    case onRole:
        return on;
    case hoverRole:
        return hover;
    case fillRole: {
        if (!on)
            return Surface::color(Surface::Name::fill, m_dark);
        const double alpha = m_dark ? (hover ? 0.25 : 0.20) : (hover ? 0.15 : 0.11);
        return withAlpha(tokens().accent, alpha);
    }
    case washRole:
        // Hover shows in one of two ways: a pill not chosen gets this wash, a chosen one a
        // stronger accent fill instead, from 0.11 to 0.15 in light and 0.20 to 0.25 in dark.
        return hover && !on ? 1.0 : 0.0;
    case borderRole:
        return on ? withAlpha(tokens().accent, 0.42) : Surface::color(Surface::Name::rim, m_dark);
    case inkRole:
        return on ? tokens().accentInk : platform::namedColor(platform::NamedColor::label, m_dark);
    case plusRole:
        return platform::namedColor(
            hover ? platform::NamedColor::secondaryLabel : platform::NamedColor::tertiaryLabel, m_dark);
    case tickRole:
        return m_dark ? tokens().accentInk : tokens().accent;
    default:
        return {};
    }
}

QHash<int, QByteArray> LanguageCloud::roleNames() const
{
    return {
        { isDividerRole, "isDivider" },
        { codeRole, "code" },
        { nativeRole, "native" },
        { accessibleNameRole, "accessibleName" },
        { tooltipRole, "tooltip" },
        { onRole, "on" },
        { hoverRole, "hover" },
        { fillRole, "fill" },
        { washRole, "wash" },
        { borderRole, "border" },
        { inkRole, "ink" },
        { plusRole, "plus" },
        { tickRole, "tick" },
    };
}

} // namespace veltrin
