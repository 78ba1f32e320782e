/*
 * Checks how a model is chosen: first the plain choice from a list by language codes, then routing
 * over stored settings, then the lookup of personal releases on disk. The Routed rows write their
 * values into the shared defaults, make a release folder where one is named, and compare the id
 * and prompt that routing returns. The other tests go through PersonalReleases directly, where a
 * stored id and a folder must agree before an entry appears. Settings must be written before
 * routing is asked, since the answers are read from them.
 */
#include "models/ModelChoice.hpp"
#include "models/Routing.hpp"
#include "models/tests/ModelsHome.hpp"

#include "catalog/Catalog.hpp"
#include "models/PersonalReleases.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"
#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace veltrin {
namespace {

// Entries built here differ only in id and languages. The closing false is the flag that the
// personal releases further down are expected to carry as true.
CatalogModel entry(const char* id, QStringList languages)
{
    return CatalogModel { QString::fromLatin1(id), std::nullopt, Engine::parakeet, std::move(languages), false };
}

TEST(ModelChoice, firstEntryThatCoversEveryCodeElseTheFirstEntry)
{
    const QList<CatalogModel> models { entry("A", { QStringLiteral("en") }),
        entry("B", { QStringLiteral("en"), QStringLiteral("ja") }) };
    // An empty list is the one case here without an answer; the checks below can dereference the
    // result because their list has entries.
    EXPECT_EQ(ModelChoice::choose({}, { QStringLiteral("en") }), std::nullopt);
    // A lacks "ja", so the choice passes on to B. The codes come in another order than B lists
    // them, so order must not matter.
    EXPECT_EQ(ModelChoice::choose(models, { QStringLiteral("ja"), QStringLiteral("en") })->id, QStringLiteral("B"));
    // A repeated code asks for nothing more: B lists "ja" once and still covers both.
    EXPECT_EQ(ModelChoice::choose(models, { QStringLiteral("ja"), QStringLiteral("ja") })->id, QStringLiteral("B"));
    // Nobody covers "xx", and the first entry is the fallback rather than no model at all.
    EXPECT_EQ(ModelChoice::choose(models, { QStringLiteral("xx") })->id, QStringLiteral("A"));
    EXPECT_EQ(ModelChoice::choose(models, {})->id, QStringLiteral("A"));
}

// One row of the table: what is stored beforehand, and what routing must answer. An empty optional
// or a nullptr means the key is not written at all, which is a different case from writing false
// or an empty text.
struct RoutingCase {
    const char* name;
    const char* languages; // stored under "spokenLanguages"
    std::optional<bool> debugShown;
    const char* debugModel; // nullptr: not stored
    const char* personal; // the chosen personal release (folder made), nullptr: none
    ModelKind kind;
    std::optional<QString> routed; // the id routing chooses
    // In the rows below a prompt is expected exactly when the routed id is audio/nemotron-v1.
    std::optional<QString> prompt;
};

class Routed : public ::testing::TestWithParam<RoutingCase> {
protected:
    testing::ModelsHome home;
};

TEST_P(Routed, choosesItsEntryAndPrompt)
{
    const RoutingCase& c = GetParam();
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(QStringLiteral("spokenLanguages"), QString::fromLatin1(c.languages));
    if (c.debugShown)
        defaults.set(Routing::debugKey(), *c.debugShown);
    if (c.debugModel)
        defaults.set(Routing::overrideKey(), QString::fromLatin1(c.debugModel));
    // A personal release counts only with both its folder and its stored id, so both are set up
    // here. The id goes under the speech key whatever kind the row asks for.
    if (c.personal) {
        const QString id = QString::fromLatin1(c.personal);
        testing::ModelsHome::makeFolder(PersonalReleases::folder() + QLatin1Char('/') + id);
        defaults.set(PersonalReleases::key(ModelKind::speech), id);
    }
    const std::optional<CatalogModel> routed = home.routing().chosen(c.kind);
    // Reduced to the id, so a row need not spell out the engine and languages of the expected
    // entry.
    EXPECT_EQ(routed ? std::optional(routed->id) : std::nullopt, c.routed);
    EXPECT_EQ(home.routing().prompt(), c.prompt);
}

const std::optional<QString> none;
QString id(const char* text)
{
    return QString::fromLatin1(text);
}

// With "en,ja" two codes give the prompt "auto", while "ja" alone gives "ja-JP" and "tr" stays
// "tr". An override works only while the shown key is true and it names a candidate of the same
// kind: "video/v4" for speech, or "rel-7" without its folder, falls back to the choice by
// language. The row's name becomes the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Routed,
    ::testing::Values(RoutingCase { "european", "de", {}, nullptr, nullptr, ModelKind::speech, id("audio/v3"), none },
        RoutingCase {
            "beyondEurope", "en,ja", {}, nullptr, nullptr, ModelKind::speech, id("audio/nemotron-v1"), id("auto") },
        RoutingCase {
            "japaneseAlone", "ja", {}, nullptr, nullptr, ModelKind::speech, id("audio/nemotron-v1"), id("ja-JP") },
        RoutingCase {
            "turkishIsItsOwnPrompt", "tr", {}, nullptr, nullptr, ModelKind::speech, id("audio/nemotron-v1"), id("tr") },
        RoutingCase { "noLanguage", "", {}, nullptr, nullptr, ModelKind::speech, id("audio/v3"), none },
        RoutingCase { "overrideWhileShown", "en", true, "audio/nemotron-v1", nullptr, ModelKind::speech,
            id("audio/nemotron-v1"), id("en") },
        RoutingCase { "overrideWithNothingPickedPromptsAuto", "", true, "audio/nemotron-v1", nullptr, ModelKind::speech,
            id("audio/nemotron-v1"), id("auto") },
        RoutingCase {
            "overrideHidden", "en", false, "audio/nemotron-v1", nullptr, ModelKind::speech, id("audio/v3"), none },
        RoutingCase { "overrideWithoutShownKey", "en", {}, "audio/nemotron-v1", nullptr, ModelKind::speech,
            id("audio/v3"), none },
        RoutingCase {
            "overrideOfAnotherKind", "en", true, "video/v4", nullptr, ModelKind::speech, id("audio/v3"), none },
        RoutingCase {
            "personalCoveringTheLanguages", "de", {}, nullptr, "rel-7", ModelKind::speech, id("rel-7"), none },
        RoutingCase { "personalNotCovering", "ja", {}, nullptr, "rel-7", ModelKind::speech, id("audio/nemotron-v1"),
            id("ja-JP") },
        RoutingCase { "overrideNamingNoCandidate", "ja", true, "rel-7", nullptr, ModelKind::speech,
            id("audio/nemotron-v1"), id("ja-JP") },
        RoutingCase { "video", "de", {}, nullptr, nullptr, ModelKind::video, id("video/v4"), none }),
    [](const auto& info) { return std::string(info.param.name); });

class PersonalEntry : public ::testing::Test {
protected:
    testing::ModelsHome home;
};

TEST_F(PersonalEntry, needsTheStoredIdAndItsFolderAndTakesTheLanguagesOfItsEngine)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    EXPECT_EQ(PersonalReleases::entry(home.catalog(), defaults, ModelKind::speech), std::nullopt);
    defaults.set(QStringLiteral("audioModel"), QStringLiteral("rel-1"));
    EXPECT_EQ(PersonalReleases::entry(home.catalog(), defaults, ModelKind::speech), std::nullopt)
        << "nothing on disk yet";

    testing::ModelsHome::makeFolder(PersonalReleases::folder() + QStringLiteral("/rel-1"));
    const auto speech = PersonalReleases::entry(home.catalog(), defaults, ModelKind::speech);
    // Stops the test here when there is no entry, because the next check dereferences it.
    ASSERT_TRUE(speech);
    EXPECT_EQ(
        *speech, (CatalogModel { QStringLiteral("rel-1"), std::nullopt, Engine::parakeet, Catalog::european(), true }));
    // Two catalogue entries plus the personal one make three. The personal one comes first, so it
    // wins whenever it covers the languages.
    EXPECT_EQ(home.routing().candidates(ModelKind::speech).size(), 3);
    EXPECT_EQ(home.routing().candidates(ModelKind::speech).first(), *speech);
}

TEST_F(PersonalEntry, aVideoReleaseHasNoEngineAndTheLanguagesOfTheFirstVideoEntry)
{
    platform::Defaults::standard().set(QStringLiteral("videoModel"), QStringLiteral("v-rel"));
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/personal-video/v-rel"));
    // The second nullopt is the engine, which a video release does not have.
    EXPECT_EQ(PersonalReleases::entry(home.catalog(), platform::Defaults::standard(), ModelKind::video),
        (CatalogModel { QStringLiteral("v-rel"), std::nullopt, std::nullopt, { QStringLiteral("en") }, true }));
}

TEST_F(PersonalEntry, anIdThatIsNotOnePlainNameGivesNoEntry)
{
    // Gives "../audio-v3" a real folder to aim at, so a lookup that merely joined paths could find
    // something.
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/audio-v3"));
    // Several of these can lead to folders that exist, such as "." and the empty name, so
    // existence alone must not be enough.
    for (const QString& refused : { QStringLiteral(".."), QStringLiteral("../audio-v3"), QStringLiteral("."),
             QStringLiteral(""), QStringLiteral("a/b") }) {
        platform::Defaults::standard().set(QStringLiteral("audioModel"), refused);
        EXPECT_EQ(
            PersonalReleases::entry(home.catalog(), platform::Defaults::standard(), ModelKind::speech), std::nullopt)
            << refused.toStdString();
    }
}

TEST_F(PersonalEntry, releasesListPlainNamesSortedWithoutUnfinishedOrHiddenOnes)
{
    // Made as b before a, while the result must list a first; "a.partial" and ".hidden" must drop
    // out.
    for (const char* name : { "b", "a", "a.partial", ".hidden" })
        testing::ModelsHome::makeFolder(PersonalReleases::folder() + QLatin1Char('/') + QLatin1String(name));
    EXPECT_EQ(PersonalReleases::releases(),
        (QStringList {
            PersonalReleases::folder() + QStringLiteral("/a"), PersonalReleases::folder() + QStringLiteral("/b") }));
}

TEST(RoutingSettle, postsRoutingChanged)
{
    int posts = 0;
    QObject context;
    // Observed before settle(), since a post made earlier would not be counted.
    platform::Notifications::center().observe(Routing::changed(), &context, [&](const QVariantMap&) { ++posts; });
    Routing::settle();
    EXPECT_TRUE(testing::waitUntil([&] { return posts == 1; }));
}

} // namespace
} // namespace veltrin
