/*
 * Tests how language codes become the user's list of spoken languages, the phrase for trying them
 * out, and the names shown for them. The list comes from comma-joined codes in the defaults, or
 * from the desktop's languages when no key is stored, and is filtered by what the catalogue
 * offers. Most tests compare lists through their joined codes, which makes order and duplicates
 * count. The name tests need only a code, and one test ties their table to the built-in catalogue.
 */
#include "catalog/Catalog.hpp"
#include "core/SpokenLanguage.hpp"
#include "platform/text/LanguageNames.hpp"

#include "platform/core/Defaults.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// Joins with the same function that makes the stored text, so an expected value reads just like a
// stored one.
QString codes(const QList<SpokenLanguage>& languages)
{
    return SpokenLanguage::stored(languages);
}

struct StoredCase {
    const char* name;
    QString stored;
    QString picked; // the codes of the list, comma-joined
    QString phrase;
};

class StoredText : public ::testing::TestWithParam<StoredCase> {
protected:
    // Declared before the catalogue, which is built from the standard defaults and should find the
    // temporary home already in place.
    testing::TemporaryHome home;
    const Catalog catalog { platform::Defaults::standard() };
};

TEST_P(StoredText, becomesTheListAndTheTestPhrase)
{
    const StoredCase& c = GetParam();
    platform::Defaults::standard().set(SpokenLanguage::key(), c.stored);
    EXPECT_EQ(codes(SpokenLanguage::picked(catalog, platform::Defaults::standard())), c.picked);
    // The phrase is worked out from the text passed in, not from the key stored above, so both are
    // given the same text.
    EXPECT_EQ(SpokenLanguage::testPhrase(catalog, c.stored), c.phrase);
}

// The phrase is English if "en" is anywhere in the list, otherwise that of the first language:
// "de,fr" gives the German one, "de,en" the English one. Where no code is recognised, as with "
// de" or "DE", the list is empty and the phrase is English again.
INSTANTIATE_TEST_SUITE_P(Cases, StoredText,
    ::testing::Values(
        StoredCase { "empty_text_is_an_empty_list", QString(), QString(), QStringLiteral("everything works") },
        StoredCase { "empty_pieces_dropped", QStringLiteral("en,,de"), QStringLiteral("en,de"),
            QStringLiteral("everything works") },
        StoredCase {
            "unknown_code_skipped", QStringLiteral("en,xx"), QStringLiteral("en"), QStringLiteral("everything works") },
        StoredCase {
            "duplicates_kept", QStringLiteral("en,en"), QStringLiteral("en,en"), QStringLiteral("everything works") },
        StoredCase { "no_trimming", QStringLiteral(" de"), QString(), QStringLiteral("everything works") },
        StoredCase { "no_case_change", QStringLiteral("DE"), QString(), QStringLiteral("everything works") },
        StoredCase { "first_language_phrase", QStringLiteral("de,fr"), QStringLiteral("de,fr"),
            QStringLiteral("alles funktioniert") },
        StoredCase { "english_anywhere_wins", QStringLiteral("de,en"), QStringLiteral("de,en"),
            QStringLiteral("everything works") },
        StoredCase {
            "non_latin_phrase", QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("ちゃんと動いています") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpokenLanguage, withoutAStoredKeyThePickedListIsTheDesktopsLanguages)
{
    testing::TemporaryHome home;
    const Catalog catalog(platform::Defaults::standard());
    EXPECT_EQ(SpokenLanguage::picked(catalog, platform::Defaults::standard()), SpokenLanguage::preferred(catalog));
    // No stored text must give the same phrase as the text which the desktop's languages would be
    // stored as.
    EXPECT_EQ(SpokenLanguage::testPhrase(catalog, std::nullopt),
        SpokenLanguage::testPhrase(catalog, codes(SpokenLanguage::preferred(catalog))));
}

TEST(SpokenLanguage, thePickedListIsReadFromTheDefaultsItIsGivenAndFollowsTheCatalogue)
{
    testing::TemporaryHome home;
    platform::Defaults own(home.path() + QStringLiteral("/own.json"));
    own.set(SpokenLanguage::key(), QStringLiteral("de,ja"));
    // A different value in the standard defaults: reading the wrong store would give "fr" below.
    platform::Defaults::standard().set(SpokenLanguage::key(), QStringLiteral("fr"));
    Catalog catalog(own);
    EXPECT_EQ(codes(SpokenLanguage::picked(catalog, own)), QStringLiteral("de,ja"));

    Catalog::Lists european = Catalog::builtIn();
    // Takes the last speech entry off a copy of the built-in lists. Japanese is no longer offered
    // after that, while German still is.
    european.speech.removeLast();
    // The same catalogue object gets the new lists, so the next reading has to ask it again and
    // not rely on an earlier answer.
    catalog.store(european);
    EXPECT_EQ(codes(SpokenLanguage::picked(catalog, own)), QStringLiteral("de"));
    // The filter applies on reading only; the stored text still names Japanese.
    EXPECT_EQ(own.string(SpokenLanguage::key()), QStringLiteral("de,ja"));
}

struct PreferenceCase {
    const char* name;
    QStringList preferred;
    QString expected;
};

class Preferences : public ::testing::TestWithParam<PreferenceCase> {
protected:
    testing::TemporaryHome home;
    const Catalog catalog { platform::Defaults::standard() };
};

TEST_P(Preferences, giveTheSupportedLanguagesInTheirOrderOnce)
{
    // Passes the preferred languages in directly, so the result does not depend on the machine the
    // test runs on.
    EXPECT_EQ(codes(SpokenLanguage::preferred(catalog, GetParam().preferred)), GetParam().expected);
}

// Each tag is reduced to a code the catalogue knows, and a repeated code keeps its first place:
// "de-AT", "en-US", "de-DE" become de, en, de and then "de,en". Both "-" and "_" separate the
// region, "no" is taken as "nb", and tags with no match, such as "cy-GB" and "C", are skipped.
INSTANTIATE_TEST_SUITE_P(Cases, Preferences,
    ::testing::Values(
        PreferenceCase { "regions_collapse",
            { QStringLiteral("de-AT"), QStringLiteral("en-US"), QStringLiteral("de-DE") }, QStringLiteral("de,en") },
        PreferenceCase { "no_counts_as_nb", { QStringLiteral("no-NO") }, QStringLiteral("nb") },
        PreferenceCase {
            "script_subtag", { QStringLiteral("zh-Hans-CN"), QStringLiteral("en") }, QStringLiteral("zh,en") },
        PreferenceCase { "unsupported_skipped",
            { QStringLiteral("cy-GB"), QStringLiteral("fr_FR"), QStringLiteral("C") }, QStringLiteral("fr") },
        PreferenceCase { "none", {}, QString() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpokenLanguage, theBuiltInCatalogueOffersThirtyThreeLanguagesEachWithItsOwnPhrase)
{
    testing::TemporaryHome home;
    const QList<SpokenLanguage> all = SpokenLanguage::all(Catalog(platform::Defaults::standard()));
    // The order is part of the check: 25 codes in the first line of text and 8 in the second make
    // the 33.
    EXPECT_EQ(codes(all),
        QStringLiteral("bg,cs,da,de,el,en,es,et,fi,fr,hr,hu,it,lt,lv,mt,nl,pl,pt,ro,ru,sk,sl,sv,uk,"
                       "ar,hi,ja,ko,zh,vi,tr,nb"));
    for (const auto& language : all) {
        // English is left out because it would be compared with itself. For the others, a phrase
        // equal to the English one would mean that the language has none of its own and got the
        // fallback.
        if (language.code() != u"en") {
            EXPECT_NE(language.phrase(), SpokenLanguage::english().phrase()) << language.code().toStdString();
        }
    }
    // A code without a phrase gets the English one, so a language can be made from unknown text.
    EXPECT_EQ(SpokenLanguage(QStringLiteral("xx")).phrase(), QStringLiteral("everything works"));
    EXPECT_EQ(SpokenLanguage::stored({}), QString());
}

// Every language of the built-in lists, named as the language itself, not as
// the regional variant its code expands to ("English", not "American English").
struct NameCase {
    const char* code;
    const char* native;
    const char* english;
};

class LanguageNames : public ::testing::TestWithParam<NameCase> { };

TEST_P(LanguageNames, nameTheLanguageItselfInItselfAndInEnglish)
{
    // Made from the code alone, with no catalogue, so the names do not depend on which languages
    // are offered.
    const SpokenLanguage language(QString::fromUtf8(GetParam().code));
    EXPECT_EQ(language.native(), QString::fromUtf8(GetParam().native));
    EXPECT_EQ(language.name(), QString::fromUtf8(GetParam().english));
}

// Keep the rows in the catalogue's order: theNameTableCoversEveryBuiltInLanguage compares the two
// lists position by position. A language added to the built-in lists needs its row here at the
// same place.
const NameCase builtIn[] = {
    { "bg", "Български", "Bulgarian" },
    { "cs", "Čeština", "Czech" },
    { "da", "Dansk", "Danish" },
    { "de", "Deutsch", "German" },
    { "el", "Ελληνικά", "Greek" },
    { "en", "English", "English" },
    { "es", "Español", "Spanish" },
    { "et", "Eesti", "Estonian" },
    { "fi", "Suomi", "Finnish" },
    { "fr", "Français", "French" },
    { "hr", "Hrvatski", "Croatian" },
    { "hu", "Magyar", "Hungarian" },
    { "it", "Italiano", "Italian" },
    { "lt", "Lietuvių", "Lithuanian" },
    { "lv", "Latviešu", "Latvian" },
    { "mt", "Malti", "Maltese" },
    { "nl", "Nederlands", "Dutch" },
    { "pl", "Polski", "Polish" },
    { "pt", "Português", "Portuguese" },
    { "ro", "Română", "Romanian" },
    { "ru", "Русский", "Russian" },
    { "sk", "Slovenčina", "Slovak" },
    { "sl", "Slovenščina", "Slovenian" },
    { "sv", "Svenska", "Swedish" },
    { "uk", "Українська", "Ukrainian" },
    { "ar", "العربية", "Arabic" },
    { "hi", "हिन्दी", "Hindi" },
    { "ja", "日本語", "Japanese" },
    { "ko", "한국어", "Korean" },
    { "zh", "中文", "Chinese" },
    { "vi", "Tiếng Việt", "Vietnamese" },
    { "tr", "Türkçe", "Turkish" },
    { "nb", "Norsk bokmål", "Norwegian Bokmål" },
};

// The code becomes the end of the test's name. GoogleTest takes only letters, digits and
// underscores there, so a code with a hyphen would need another name.
INSTANTIATE_TEST_SUITE_P(BuiltIn, LanguageNames, ::testing::ValuesIn(builtIn),
    [](const auto& info) { return std::string(info.param.code); });

TEST(SpokenLanguage, theNameTableCoversEveryBuiltInLanguage)
{
    testing::TemporaryHome home;
    const Catalog catalog(platform::Defaults::standard());
    QStringList table;
    for (const NameCase& row : builtIn)
        table.append(QString::fromUtf8(row.code));
    QStringList listed;
    for (const SpokenLanguage& language : SpokenLanguage::all(catalog))
        listed.append(language.code());
    // Compares whole lists, so a missing, extra or misplaced row fails, not just a different
    // count.
    EXPECT_EQ(table, listed);
}

TEST(SpokenLanguage, namesFallBackToTheCodeAndCarryAScriptWhereTheCodeHasOne)
{
    EXPECT_EQ(SpokenLanguage(QStringLiteral("xx")).native(), QStringLiteral("xx"));
    EXPECT_EQ(SpokenLanguage(QStringLiteral("xx")).name(), QStringLiteral("xx"));
    EXPECT_EQ(SpokenLanguage(QStringLiteral("zh-Hant")).name(), QStringLiteral("Chinese (Traditional)"));
    // The region "TW" leaves no trace in the name, while the script "Hant" does; the native form
    // uses full-width brackets.
    EXPECT_EQ(SpokenLanguage(QStringLiteral("zh-Hant-TW")).native(), QStringLiteral("中文（繁體）"));
    // Upper-cased by the rules of the language itself.
    EXPECT_EQ(
        platform::text::upperCasedFirst(QStringLiteral("istanbul"), QStringLiteral("tr")), QStringLiteral("İstanbul"));
    // The same word as above, so only the language code can account for the plain "I" in place of
    // the dotted one.
    EXPECT_EQ(
        platform::text::upperCasedFirst(QStringLiteral("istanbul"), QStringLiteral("en")), QStringLiteral("Istanbul"));
}

} // namespace
} // namespace veltrin
