/*
 * Turns desktop locale identifiers or a stored comma-separated text into catalogue languages, and
 * gives each its names and test phrase. all() flattens the codes of the speech models, and both
 * preferred() and chosen() filter their input against that list. picked() hands the stored text to
 * chosen(), which turns to preferred() when there is none, and stored() writes the text that
 * chosen() splits again. The phrase table and the first result of preferred(catalog) are kept
 * between calls.
 */
#include "core/SpokenLanguage.hpp"

#include "catalog/Catalog.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/text/LanguageNames.hpp"

#include <QHash>
#include <QLocale>
#include <QSet>

namespace veltrin {
namespace {

// One row for each language of the built-in catalogue.
const QHash<QString, QString>& phrases()
{
    // Built once, at the first call, and only read afterwards, so the returned reference stays
    // valid for later callers.
    static const QHash<QString, QString> table {
        { QStringLiteral("en"), QStringLiteral("everything works") },
        { QStringLiteral("bg"), QStringLiteral("всичко работи") },
        { QStringLiteral("hr"), QStringLiteral("sve radi") },
        { QStringLiteral("cs"), QStringLiteral("všechno funguje") },
        { QStringLiteral("da"), QStringLiteral("alt virker") },
        { QStringLiteral("nl"), QStringLiteral("alles werkt") },
        { QStringLiteral("et"), QStringLiteral("kõik töötab") },
        { QStringLiteral("fi"), QStringLiteral("kaikki toimii") },
        { QStringLiteral("fr"), QStringLiteral("tout fonctionne") },
        { QStringLiteral("de"), QStringLiteral("alles funktioniert") },
        { QStringLiteral("el"), QStringLiteral("όλα λειτουργούν") },
        { QStringLiteral("hu"), QStringLiteral("minden működik") },
        { QStringLiteral("it"), QStringLiteral("funziona tutto") },
        { QStringLiteral("lv"), QStringLiteral("viss strādā") },
        { QStringLiteral("lt"), QStringLiteral("viskas veikia") },
        { QStringLiteral("mt"), QStringLiteral("kollox jaħdem") },
        { QStringLiteral("pl"), QStringLiteral("wszystko działa") },
        { QStringLiteral("pt"), QStringLiteral("tudo funciona") },
        { QStringLiteral("ro"), QStringLiteral("totul funcționează") },
        { QStringLiteral("ru"), QStringLiteral("всё работает") },
        { QStringLiteral("sk"), QStringLiteral("všetko funguje") },
        { QStringLiteral("sl"), QStringLiteral("vse deluje") },
        { QStringLiteral("es"), QStringLiteral("todo funciona") },
        { QStringLiteral("sv"), QStringLiteral("allt fungerar") },
        { QStringLiteral("uk"), QStringLiteral("все працює") },
        { QStringLiteral("ar"), QStringLiteral("كل شيء يعمل") },
        { QStringLiteral("zh"), QStringLiteral("一切正常") },
        { QStringLiteral("hi"), QStringLiteral("सब कुछ काम करता है") },
        { QStringLiteral("ja"), QStringLiteral("ちゃんと動いています") },
        { QStringLiteral("ko"), QStringLiteral("모든 것이 작동합니다") },
        { QStringLiteral("nb"), QStringLiteral("alt fungerer") },
        { QStringLiteral("tr"), QStringLiteral("her şey çalışıyor") },
        { QStringLiteral("vi"), QStringLiteral("mọi thứ đều hoạt động") },
    };
    return table;
}

// The locale of a code, or none when Qt's locale data does not know the language.
// The language part of a locale identifier ("de" of "de-AT"); "no" counts as "nb".
std::optional<QString> languageCode(const QString& identifier)
{
    // Both separators are cut, since identifiers come in either form: "de_AT" gives "de", and
    // "zh-Hant-TW" gives "zh".
    const QString code = identifier.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (code.isEmpty() || code == u"C" || code == u"*")
        return std::nullopt;
    // Only "no" is mapped: "no-NO" becomes "nb", while "nn-NO" stays "nn".
    return code == u"no" ? QStringLiteral("nb") : code;
}

bool holds(const QList<SpokenLanguage>& languages, const QString& code)
{
    return std::any_of(languages.begin(), languages.end(), [&](const auto& l) { return l.code() == code; });
}

} // namespace

SpokenLanguage::SpokenLanguage(QString code)
    : m_code(std::move(code))
{
}

// ICU's names, not QLocale's: QLocale names the regional variant a code
// expands to ("American English" for "en").
QString SpokenLanguage::native() const
{
    // The code serves as both the language asked for and the language of the answer; name() passes
    // "en" as the second instead.
    const std::optional<QString> name = platform::text::languageName(m_code, m_code);
    // Upper-casing gets the code because it depends on the language: Turkish "i" becomes "İ".
    // Without a name the code is returned as it is, not upper-cased.
    return name ? platform::text::upperCasedFirst(*name, m_code) : m_code;
}

QString SpokenLanguage::name() const
{
    return platform::text::languageName(m_code, QStringLiteral("en")).value_or(m_code);
}

QString SpokenLanguage::phrase() const
{
    // The inner lookup is the default for a code without a row, so the "en" row must stay in the
    // table.
    return phrases().value(m_code, phrases().value(QStringLiteral("en")));
}

SpokenLanguage SpokenLanguage::english()
{
    return SpokenLanguage(QStringLiteral("en"));
}

QList<SpokenLanguage> SpokenLanguage::all(const Catalog& catalog)
{
    QList<SpokenLanguage> result;
    // Mirrors the codes in the result for a quick duplicate test; the list alone keeps the order.
    // Models with "en, de" and "de, fr" give en, de, fr.
    QSet<QString> seen;
    for (const CatalogModel& entry : catalog.lists().speech) {
        for (const QString& code : entry.languages) {
            if (!seen.contains(code)) {
                seen.insert(code);
                result.append(SpokenLanguage(code));
            }
        }
    }
    return result;
}

QList<SpokenLanguage> SpokenLanguage::preferred(const Catalog& catalog)
{
    // Initialised by the first caller while concurrent ones wait; afterwards the argument is not
    // looked at.
    static const QList<SpokenLanguage> value = preferred(catalog, QLocale::system().uiLanguages());
    return value;
}

QList<SpokenLanguage> SpokenLanguage::preferred(const Catalog& catalog, const QStringList& identifiers)
{
    const QList<SpokenLanguage> supported = all(catalog);
    QList<SpokenLanguage> result;
    for (const QString& identifier : identifiers) {
        const auto code = languageCode(identifier);
        // The last test drops regional repeats, keeping the desktop's order: with both languages
        // supported, "de-AT", "de-DE", "en-US" give de, en.
        if (code && holds(supported, *code) && !holds(result, *code))
            result.append(SpokenLanguage(*code));
    }
    return result;
}

QList<SpokenLanguage> SpokenLanguage::chosen(const Catalog& catalog, const std::optional<QString>& stored)
{
    // Only a missing text falls back to the desktop's languages. An empty one passes on and gives
    // an empty list.
    if (!stored)
        return preferred(catalog);
    const QList<SpokenLanguage> supported = all(catalog);
    QList<SpokenLanguage> result;
    for (const QString& piece : stored->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Pieces are compared whole, without trimming or cutting off a region, and keep their
        // stored order.
        if (holds(supported, piece))
            result.append(SpokenLanguage(piece));
    }
    return result;
}

QList<SpokenLanguage> SpokenLanguage::picked(const Catalog& catalog, const platform::Defaults& defaults)
{
    return chosen(catalog, defaults.string(key()));
}

QString SpokenLanguage::stored(const QList<SpokenLanguage>& languages)
{
    // The order of the list is kept, as testPhrase() may use its first entry. No languages give an
    // empty text.
    QStringList codes;
    for (const auto& language : languages)
        codes.append(language.code());
    return codes.join(QLatin1Char(','));
}

QString SpokenLanguage::testPhrase(const Catalog& catalog, const std::optional<QString>& stored)
{
    const QList<SpokenLanguage> languages = chosen(catalog, stored);
    // English wins wherever it stands: "de,en" gives the English phrase, "de,fr" the German one.
    // The empty test also guards first() below.
    if (languages.isEmpty() || holds(languages, QStringLiteral("en")))
        return english().phrase();
    return languages.first().phrase();
}

} // namespace veltrin
