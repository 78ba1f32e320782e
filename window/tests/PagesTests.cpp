// The models of the Languages, Vocabulary, Debug and Account pages and of the
// personal-model row, over real defaults in a temporary home and the real
// store.

#include "WindowFixture.hpp"

#include "core/SpokenLanguage.hpp"
#include "core/Vocabulary.hpp"
#include "insights/Announcer.hpp"
#include "models/Routing.hpp"
#include "store/Sample.hpp"
#include "tests/support/FakeClock.hpp"
#include "window/AccountPage.hpp"
#include "window/DebugPage.hpp"
#include "window/LanguagesPage.hpp"
#include "window/PersonalRow.hpp"
#include "window/PersonalSection.hpp"
#include "window/VocabularyPage.hpp"
#include "window/controls/Pill.hpp"

#include "platform/persistence/PersistentContainer.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using namespace std::chrono_literals;

// ---- Languages ----

class LanguagesTest : public ::testing::Test {
protected:
    // Finds a row by its language code, so the tests do not depend on where a language sorts. A
    // missing code is recorded with ADD_FAILURE, since the fatal ASSERT macros need a function
    // that returns void; the test then goes on with -1, which makes an invalid index.
    int row(const QString& code) const
    {
        for (int i = 0; i < page.rowCount(); ++i) {
            if (page.data(page.index(i), LanguagesPage::CodeRole).toString() == code)
                return i;
        }
        ADD_FAILURE() << "no row " << code.toStdString();
        return -1;
    }
    bool on(const QString& code) const { return page.data(page.index(row(code)), LanguagesPage::OnRole).toBool(); }
    bool enabled(const QString& code) const
    {
        return page.data(page.index(row(code)), LanguagesPage::EnabledRole).toBool();
    }
    // An empty optional means the key is absent, which differs from a stored empty string. The
    // first test relies on that difference to tell a fresh home from a changed one.
    std::optional<QString> stored() { return fixture.defaults().string(SpokenLanguage::key()); }

    testing::WindowFixture fixture;
    int settles = 0;
    // Declared after the fixture and the counter because members are built in order: the page
    // takes the fixture's defaults and catalog, and its callback writes to settles.
    LanguagesPage page { { fixture.defaults(), fixture.catalog, [this] { ++settles; } } };
};

// With the key absent the rows show the preferred languages without storing them. The first switch
// must therefore write those languages together with the new one, or the ones shown as on would be
// lost by the change.
TEST_F(LanguagesTest, NothingStoredShowsThePreferredAndTheFirstChangeStoresTheWholeList)
{
    const QList<SpokenLanguage> preferred = SpokenLanguage::preferred(fixture.catalog);
    ASSERT_FALSE(stored());
    // The page must agree with the preferred list on both sides: a preferred language is on, and
    // one that is not preferred is off.
    for (int i = 0; i < page.rowCount(); ++i) {
        const SpokenLanguage language(page.data(page.index(i), LanguagesPage::CodeRole).toString());
        EXPECT_EQ(page.data(page.index(i), LanguagesPage::OnRole).toBool(), preferred.contains(language))
            << language.code().toStdString();
    }
    // A language not preferred: turning it on stores the preferred ones and it.
    QString other;
    for (int i = 0; i < page.rowCount() && other.isEmpty(); ++i) {
        const QString code = page.data(page.index(i), LanguagesPage::CodeRole).toString();
        if (!preferred.contains(SpokenLanguage(code)))
            other = code;
    }
    // Without a language outside the preferred ones there is nothing to turn on, so the test stops
    // here instead of passing row() an empty code.
    ASSERT_FALSE(other.isEmpty());
    page.set(row(other), true);
    EXPECT_EQ(stored(), SpokenLanguage::stored(preferred + QList { SpokenLanguage(other) }));
    EXPECT_EQ(settles, 1);
}

// Each case stores a list, makes one change through the page and then checks the stored text, the
// number of settles and which rows are locked. A row is locked when it is the one language left
// on, so "en,de,fr" without "en" gives "de,fr" and locks nothing, while "de" cannot be turned off.
// In the "xx,yy" case the unknown codes are dropped by the first change, which leaves "fr" alone
// and therefore locked.
TEST_F(LanguagesTest, TurningOnAppendsAndTurningOffKeepsTheOrder)
{
    const struct {
        const char* before;
        const char* code;
        bool on;
        std::optional<QString> after; // none: nothing stored
        // Zero marks a change that was refused or made no difference. The callback must then stay
        // silent, just as the stored text stays the same.
        int settles;
        std::vector<const char*> disabled; // after the change
    } cases[] = {
        { "en,de", "fr", true, u"en,de,fr"_qs, 1, {} },
        { "en,de,fr", "en", false, u"de,fr"_qs, 1, {} },
        { "de", "de", false, u"de"_qs, 0, { "de" } }, // the last one stays
        { "de", "en", true, u"de,en"_qs, 1, {} },
        { "en", "en", true, u"en"_qs, 0, { "en" } }, // already on: nothing
        { "xx,yy", "fr", true, u"fr"_qs, 1, { "fr" } },
    };
    for (const auto& c : cases) {
        fixture.defaults().set(SpokenLanguage::key(), QString::fromLatin1(c.before));
        // Lets the page take in the list written behind its back before the change is made. The
        // counter is cleared after this, so that it counts page.set alone and nothing the setup
        // may have caused.
        testing::drainEvents();
        settles = 0;
        page.set(row(QString::fromLatin1(c.code)), c.on);
        EXPECT_EQ(stored(), c.after) << c.before << " " << c.code;
        EXPECT_EQ(settles, c.settles) << c.before << " " << c.code;
        // Goes over the whole list and not just the changed row, because a change can lock or
        // unlock a different one: adding "en" to "de" has to free "de".
        for (int i = 0; i < page.rowCount(); ++i) {
            const std::string code = page.data(page.index(i), LanguagesPage::CodeRole).toString().toStdString();
            const bool shouldBeDisabled = std::find_if(c.disabled.begin(), c.disabled.end(), [&](const char* d) {
                return code == d;
            }) != c.disabled.end();
            EXPECT_EQ(!page.data(page.index(i), LanguagesPage::EnabledRole).toBool(), shouldBeDisabled)
                << c.before << " " << code;
        }
    }
}

// The list has two unknown codes and an empty piece between them. It is stored, so the preferred
// languages do not step in, yet it matches no row. With no row on there is no last language to
// protect, so the rows stay enabled and the user can choose again.
TEST_F(LanguagesTest, UnknownStoredCodesTurnNothingOnAndDisableNothing)
{
    fixture.defaults().set(SpokenLanguage::key(), u"xx,,zz"_qs);
    testing::drainEvents();
    for (int i = 0; i < page.rowCount(); ++i) {
        EXPECT_FALSE(page.data(page.index(i), LanguagesPage::OnRole).toBool());
        EXPECT_TRUE(page.data(page.index(i), LanguagesPage::EnabledRole).toBool());
    }
}

// The title is the language's own name and the subtitle its English one, left empty when both are
// equal. The order is checked on the English names, so the titles as displayed need not look
// sorted.
TEST_F(LanguagesTest, ASubtitleOnlyWhereTheNamesDifferAndRowsBySortedEnglishName)
{
    QString previous;
    for (int i = 0; i < page.rowCount(); ++i) {
        const SpokenLanguage language(page.data(page.index(i), LanguagesPage::CodeRole).toString());
        const QString subtitle = page.data(page.index(i), LanguagesPage::SubtitleRole).toString();
        EXPECT_EQ(page.data(page.index(i), LanguagesPage::TitleRole).toString(), language.native());
        EXPECT_EQ(subtitle.isEmpty(), language.name() == language.native()) << language.code().toStdString();
        // The first comparison holds because an empty string sorts before or equal to any name.
        // QString compares by code unit and not by locale, so the page's sort has to agree with
        // that order.
        EXPECT_LE(previous, language.name());
        previous = language.name();
    }
    EXPECT_EQ(LanguagesPage::subtitle(SpokenLanguage(u"de"_qs)), u"German"_qs);
    EXPECT_EQ(LanguagesPage::subtitle(SpokenLanguage(u"en"_qs)), QString()); // "English" both ways
}

// Writes to the defaults directly, without page.set. Since "de" is then the one language on, its
// row must turn on and lock together, so the wait asks for both conditions at once.
TEST_F(LanguagesTest, AnotherWritersChangeShowsAtOnce)
{
    fixture.defaults().set(SpokenLanguage::key(), u"de"_qs);
    ASSERT_TRUE(testing::waitUntil([&] { return on(u"de"_qs) && !enabled(u"de"_qs); }));
    EXPECT_FALSE(on(u"en"_qs));
}

// ---- Personal row ----

using Stage = PersonalStage::Stage;

ModelReport report(double base, double wer)
{
    return { base, wer, {}, {} };
}

// A table of stages with the report and failure that go with them. A failure text takes the place
// of the subtitle and also hides the improvement line, even for a ready model with a good report.
// When the improvement is shown, the subtitle is empty.
TEST(PersonalRowTest, EachStageShowsItsTextsControlAndBar)
{
    testing::FakeClock clock;
    const QString none = u"none"_qs;
    struct Case {
        const char* name;
        Stage stage;
        std::optional<ModelReport> report;
        std::optional<QString> failure;
        const char* subtitle;
        bool improvement;
        const char* control;
        const char* tag;
        bool busy;
        // The two layers answer two questions: the outer one says whether there is a bar, the
        // inner one whether its position is known.
        std::optional<std::optional<double>> bar; // none: no bar; inner none: sweeping
    };
    // An empty inner value with a name of its own. Placed in a case it gives a bar without a
    // position; writing std::nullopt in the same place would empty the outer optional and mean no
    // bar.
    const std::optional<double> sweep;
    // While collecting, the bar is the seconds gathered over the seconds needed: 1800 of 3600
    // gives 0.5 and leaves 30 minutes. The time left is rounded up, so 10 seconds read as 1
    // minute. Going past the need, or a need of zero or less, gives a full bar and "Starting"
    // instead of a ratio above 1 or a division by zero. Training at 0 shows no percentage and
    // sweeps, while 0.42 shows both the number and the position.
    const Case cases[] = {
        { "half", PersonalStage::Collecting { 1800, 3600 }, {}, {}, "An hour of English dictation with the camera on.",
            false, "tag", "30 min left", false, std::optional<double>(0.5) },
        { "ten seconds", PersonalStage::Collecting { 3590, 3600 }, {}, {},
            "An hour of English dictation with the camera on.", false, "tag", "1 min left", false,
            std::optional<double>(3590.0 / 3600) },
        { "all", PersonalStage::Collecting { 3600, 3600 }, {}, {}, "An hour of English dictation with the camera on.",
            false, "tag", "Starting", false, std::optional<double>(1.0) },
        { "more", PersonalStage::Collecting { 5000, 3600 }, {}, {}, "An hour of English dictation with the camera on.",
            false, "tag", "Starting", false, std::optional<double>(1.0) },
        { "need 0", PersonalStage::Collecting { 0, 0 }, {}, {}, "An hour of English dictation with the camera on.",
            false, "tag", "Starting", false, std::optional<double>(1.0) },
        { "need -5", PersonalStage::Collecting { 10, -5 }, {}, {}, "An hour of English dictation with the camera on.",
            false, "tag", "Starting", false, std::optional<double>(1.0) },
        { "training 0", PersonalStage::Training { 0 }, {}, {}, "Learning from your dictation.", false, "tag",
            "Training", true, sweep },
        { "training 42", PersonalStage::Training { 0.42 }, {}, {}, "Learning from your dictation.", false, "tag",
            "Training 42%", true, std::optional<double>(0.42) },
        { "downloading", PersonalStage::Downloading { std::nullopt }, {}, {},
            "Trained. Getting it ready on this computer.", false, "tag", "Downloading", false, sweep },
        { "downloading 7", PersonalStage::Downloading { 0.07 }, {}, {}, "Trained. Getting it ready on this computer.",
            false, "tag", "Downloading 7%", false, std::optional<double>(0.07) },
        { "preparing", PersonalStage::Preparing {}, {}, {}, "Trained. Getting it ready on this computer.", false, "tag",
            "Preparing", false, sweep },
        { "stalled", PersonalStage::Stalled {}, {}, {}, "The personal model did not download.", false, "pill", "",
            false, std::nullopt },
        { "stalled, failure", PersonalStage::Stalled {}, {}, u"No room <b>left</b>."_qs, "No room <b>left</b>.", false,
            "pill", "", false, std::nullopt },
        { "ready 23", PersonalStage::Ready {}, report(0.10, 0.077), {}, "", true, "switch", "", false, std::nullopt },
        { "ready worse", PersonalStage::Ready {}, report(0.10, 0.12), {}, "Trained on your dictation.", false, "switch",
            "", false, std::nullopt },
        { "ready, no report", PersonalStage::Ready {}, {}, {}, "Trained on your dictation.", false, "switch", "", false,
            std::nullopt },
        { "ready, failure", PersonalStage::Ready {}, report(0.10, 0.077), u"It would not open."_qs,
            "It would not open.", false, "switch", "", false, std::nullopt },
        { "failed", PersonalStage::Failed {}, {}, {}, "Training did not finish.", false, "none", "", false,
            std::nullopt },
    };
    for (const Case& c : cases) {
        // A fresh row for each case, so that no report or failure is carried over from the one
        // before.
        PersonalRow row(clock);
        row.setStage(c.stage);
        row.setReport(c.report);
        row.setFailure(c.failure);
        EXPECT_EQ(row.subtitle(), QString::fromUtf8(c.subtitle)) << c.name;
        EXPECT_EQ(!row.improvement().isEmpty(), c.improvement) << c.name;
        EXPECT_EQ(row.control(), QLatin1StringView(c.control)) << c.name;
        EXPECT_EQ(row.tagText(), QLatin1StringView(c.tag)) << c.name;
        EXPECT_EQ(row.tagBusy(), c.busy) << c.name;
        // Fatal, because the lines below read through the optional. The same check is then made on
        // the inner layer before its number is compared.
        ASSERT_EQ(row.bar().has_value(), c.bar.has_value()) << c.name;
        if (c.bar) {
            ASSERT_EQ(row.bar()->has_value(), c.bar->has_value()) << c.name;
            if (*c.bar) {
                EXPECT_DOUBLE_EQ(**row.bar(), **c.bar) << c.name;
            }
        }
    }
    (void)none;
}

// The line is rich text, so the test pins the exact link markup and the computed percentage. The
// match begins at the end of a span's opening tag, which leaves that span's own style out of the
// check.
TEST(PersonalRowTest, TheImprovementLineIsEscapedRunsWithOneLinkToTheReveal)
{
    testing::FakeClock clock;
    PersonalRow row(clock);
    row.setStage(PersonalStage::Ready {});
    row.setReport(report(0.10, 0.077));
    const QString line = row.improvement();
    EXPECT_TRUE(line.contains(
        u">23%</span> fewer mistakes. <a href=\"veltrin:personal-model\" style=\"color:#ff2d55;text-decoration:none\">See what it learned</a>"_qs))
        << line.toStdString();
    int introductions = 0;
    QObject::connect(&row, &PersonalRow::introduce, [&] { ++introductions; });
    // The address passed here is not the one in the line, and introduce still fires once: the
    // signal does not depend on which address arrives.
    row.openLink(u"https://elsewhere.example/"_qs);
    EXPECT_EQ(introductions, 1);
}

// Follows one row through its life. The badge needs three things together: the model is marked
// new, the switch is off and the stage is ready. Taking away either of the last two clears it.
TEST(PersonalRowTest, NewUntilTheSwitchIsOnAndTheSwitchOnlyWhenItMayMove)
{
    testing::FakeClock clock;
    PersonalRow row(clock);
    row.setStage(PersonalStage::Ready {});
    row.setNew(true);
    EXPECT_EQ(row.badge(), u"NEW"_qs);
    QList<bool> switched;
    QObject::connect(&row, &PersonalRow::switched, [&](bool on) { switched.append(on); });
    // A new row may not switch until setCanSwitch(true), so this flip must emit nothing.
    row.flip(true); // canSwitch false
    EXPECT_TRUE(switched.isEmpty());
    row.setCanSwitch(true);
    // flip reports the wish through the signal, and the row's state is then set separately by
    // setOn, as the owner of the row would do.
    row.flip(true);
    EXPECT_EQ(switched, QList { true });
    row.setOn(true);
    EXPECT_EQ(row.badge(), QString());
    EXPECT_TRUE(row.property("lit").toBool());
    // The row is still marked new and its switch goes off again, so the stage is the one thing
    // left that can hold the badge back.
    row.setStage(PersonalStage::Training { 0.5 });
    row.setOn(false);
    EXPECT_EQ(row.badge(), QString()); // only while ready
}

// Two presses in a row, with no stage change between them, must give two signals: the row does not
// swallow the second press while it is still stalled.
TEST(PersonalRowTest, RetryOncePerPress)
{
    testing::FakeClock clock;
    PersonalRow row(clock);
    row.setStage(PersonalStage::Stalled {});
    int retries = 0;
    QObject::connect(&row, &PersonalRow::retry, [&] { ++retries; });
    row.retryPill()->press();
    row.retryPill()->press();
    EXPECT_EQ(retries, 2);
}

// The rule that the table spells out: no switch may be under way and speech must be ready; beyond
// that, either the personal model suits the routes or it is the current choice. The last part lets
// a user leave a personal model that no longer suits.
TEST(PersonalSectionTest, CanSwitchFollowsTheRule)
{
    const struct {
        bool switching, speechReady, routes;
        AudioChoice choice;
        bool can;
    } cases[] = {
        { false, true, true, AudioChoice::_public, true },
        { false, true, false, AudioChoice::_public, false }, // does not suit: cannot turn on
        { false, true, false, AudioChoice::personal, true }, // … but can turn off
        { true, true, true, AudioChoice::personal, false },
        { false, false, true, AudioChoice::personal, false }, // speech loading
        { false, false, false, AudioChoice::_public, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PersonalSection::canSwitch(c.switching, c.speechReady, c.routes, c.choice), c.can);
}

// ---- Vocabulary ----

TEST(VocabularyTest, KeepNormalisesAndStoresOnlyAChange)
{
    // Declared first, so the temporary home is in place before the standard defaults are asked for
    // and is still there when the page is destroyed.
    testing::TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    VocabularyPage page(defaults);
    const struct {
        QStringList stored;
        QStringList list;
        QString expected;
        // What keep returns. It is about the stored result and not the input: "Ada" given twice
        // over a stored "Ada" normalises to the same text, so it is false.
        bool changed;
    } cases[] = {
        { {}, { u"  Ada  "_qs }, u"Ada"_qs, true },
        { { u"Ada"_qs }, { u"Ada"_qs, u"Ada"_qs }, u"Ada"_qs, false },
        { { u"Ada"_qs }, { u"Ada"_qs, u"ada"_qs }, u"Ada\nada"_qs, true },
        { { u"Ada"_qs, u"Byron"_qs }, { u"Ada"_qs, u"Ada"_qs }, u"Ada"_qs, true },
        { { u"Ada"_qs }, { u"   "_qs }, QString(), true },
        { { u"Ada"_qs }, { QString() }, QString(), true },
        { {}, { u"\t w \t"_qs }, u"w"_qs, true },
        { {}, { u"a\r"_qs }, u"a\r"_qs, true },
        { {}, { u"Li"_qs }, u"Li"_qs, true }, // two letters are kept
        { { u"Ada"_qs, QString(), u"Ada"_qs }, { u"Ada"_qs, QString(), u"Ada"_qs, u"x"_qs }, u"Ada\nx"_qs, true },
    };
    for (const auto& c : cases) {
        // Writes the starting list raw, without the page's clean-up, so a case can begin from text
        // that keep itself would not produce, such as "Ada", an empty line and "Ada" again.
        defaults.set(Vocabulary::key, c.stored.join(QLatin1Char('\n')));
        EXPECT_EQ(page.keep(c.list), c.changed) << c.list.join(u'|').toStdString();
        EXPECT_EQ(defaults.string(Vocabulary::key), c.expected) << c.list.join(u'|').toStdString();
    }
}

// Runs a series of edits on one page and compares the model's signals with the stored text. These
// counters count signals and not rows, which comes to the same here because the edits touch one
// word at a time.
TEST(VocabularyTest, EditAddAndRemoveKeepTheOrderAndRowsKeyedByWord)
{
    testing::TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(Vocabulary::key, u"Ada\nByron"_qs);
    VocabularyPage page(defaults);
    ASSERT_EQ(page.words(), (QStringList { u"Ada"_qs, u"Byron"_qs }));
    int inserted = 0;
    int removed = 0;
    int resets = 0;
    QObject::connect(&page, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&page, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&page, &QAbstractItemModel::modelReset, [&] { ++resets; });

    EXPECT_TRUE(page.add(u" Cleo "_qs));
    EXPECT_EQ(defaults.string(Vocabulary::key), u"Ada\nByron\nCleo"_qs); // last
    EXPECT_EQ(inserted, 1);
    // The word is already there, so nothing is added and the insert counter must not move; the
    // count of 2 after the edit below depends on that.
    EXPECT_FALSE(page.add(u"Cleo"_qs));
    // Rows are keyed by their word, so an edited word is a different row: the model reports one
    // removal and one insertion, and the new word takes the old one's place in the order.
    EXPECT_TRUE(page.edit(u"Byron"_qs, u"Bea"_qs));
    EXPECT_EQ(page.words(), (QStringList { u"Ada"_qs, u"Bea"_qs, u"Cleo"_qs }));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(inserted, 2);
    EXPECT_FALSE(page.edit(u"Ada"_qs, u"Ada"_qs));
    page.remove(u"Cleo"_qs);
    EXPECT_EQ(defaults.string(Vocabulary::key), u"Ada\nBea"_qs);
    page.remove(u"Ada"_qs);
    page.remove(u"Bea"_qs);
    // Removing the last word leaves the key with an empty string rather than deleting it; an
    // absent key would not compare equal here.
    EXPECT_EQ(defaults.string(Vocabulary::key), QString());
    EXPECT_EQ(resets, 0);

    // Turning favouring off leaves the words stored and makes the favoured list empty, so turning
    // it on again brings back the same words in the same order.
    defaults.set(Vocabulary::key, u"One\nTwo"_qs);
    page.setOn(false);
    EXPECT_EQ(defaults.boolean(Vocabulary::favouring), false);
    EXPECT_TRUE(Vocabulary::favoured(defaults).isEmpty());
    page.setOn(true);
    EXPECT_EQ(Vocabulary::favoured(defaults), (QStringList { u"One"_qs, u"Two"_qs }));
}

// Another writer's change, as the rows follow it: a few words changed
// between a shared head and tail move only their rows; a reordering resets.
struct FollowCase {
    const char* name;
    const char* before;
    const char* after;
    // Rows, not signals: the handlers in the test add up the length of each reported range. A
    // change may therefore be reported as one range or as several.
    int removed;
    int inserted;
    int resets;
};

class VocabularyFollow : public ::testing::TestWithParam<FollowCase> { };

// Writes the second list straight to the defaults and checks how the page's rows got there. A view
// keeps its place through row moves like these but loses it on a reset, so the number of resets
// matters as much as the final words.
TEST_P(VocabularyFollow, movesOnlyTheRowsThatChanged)
{
    const FollowCase& c = GetParam();
    testing::TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(Vocabulary::key, QString::fromUtf8(c.before));
    VocabularyPage page(defaults);
    int removed = 0;
    int inserted = 0;
    int resets = 0;
    QObject::connect(&page, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&page, &QAbstractItemModel::rowsRemoved,
        [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    QObject::connect(&page, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // The checks follow without a turn of the event loop, so the page has to update its rows
    // within this call.
    defaults.set(Vocabulary::key, QString::fromUtf8(c.after));
    EXPECT_EQ(page.words(), Vocabulary::words(QString::fromUtf8(c.after)));
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(inserted, c.inserted);
    EXPECT_EQ(resets, c.resets);
}

// In the first case "a, b" is the shared head and "d, e" the shared tail, so one row leaves and
// one enters between them. Swapping b and c leaves the same words in the middle in another order,
// which row keys cannot express as plain removals and insertions, so it resets. So does a second
// "a", since that key already has a row. The size of the change is no reason to reset: six new
// rows, or six replaced ones, are still reported as rows.
INSTANTIATE_TEST_SUITE_P(Vocabulary, VocabularyFollow,
    ::testing::Values(FollowCase { "oneEditedInTheMiddle", "a\nb\nc\nd\ne", "a\nb\nX\nd\ne", 1, 1, 0 },
        FollowCase { "oneAddedInFront", "a\nb\nc", "X\na\nb\nc", 0, 1, 0 },
        FollowCase { "oneRemovedAtTheEnd", "a\nb\nc", "a\nb", 1, 0, 0 },
        FollowCase { "twoSwapped", "a\nb\nc\nd", "a\nc\nb\nd", 0, 0, 1 },
        FollowCase { "aKeptWordRepeated", "a\nb", "a\nb\na", 0, 0, 1 },
        FollowCase { "sixNewAtOnce", "a\nb", "a\nb\n1\n2\n3\n4\n5\n6", 0, 6, 0 },
        FollowCase { "allReplaced", "a\nb\nc\nd\ne\nf", "u\nv\nw\nx\ny\nz", 6, 6, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Debug ----

class DebugTest : public ::testing::Test {
protected:
    using Kind = DebugModelRow::Kind;

    // Builds the callbacks for one model. State and switch are read from the fixture at the time
    // of the call, so a test can change them after the page exists. The actions do no work; they
    // write their name to calls, where the tests check what ran and in which order. A null "on"
    // stands for a model without a switch and leaves isOn and setOn unset. The name is kept as a
    // pointer, so it must be a literal.
    DebugPage::Holder holder(ModelState& state, std::optional<bool>* on, const char* name)
    {
        DebugPage::Holder h;
        h.state = [&state] { return state; };
        h.download = [this, name]() -> QCoro::Task<> {
            calls.append(QStringLiteral("download ") + QLatin1StringView(name));
            co_return;
        };
        h.remove = [this, name] { calls.append(QStringLiteral("remove ") + QLatin1StringView(name)); };
        if (on) {
            h.isOn = [on] { return **on; };
            h.setOn = [this, on, name](bool value) {
                *on = value;
                calls.append(QStringLiteral("on ") + QLatin1StringView(name));
            };
        }
        return h;
    }

    // Connects a page to the fixture's fields. The conditions are lambdas and not copied values,
    // so flipping a field takes effect the next time the page asks. The designated initialisers
    // must follow the order in which World declares its members. The page refers to the window,
    // the clock and this fixture, so it has to be destroyed before them, as a local in a test body
    // is.
    std::unique_ptr<DebugPage> makePage()
    {
        return std::make_unique<DebugPage>(DebugPage::World {
            .window = *window,
            .defaults = fixture.defaults(),
            .dataset = fixture.dataset,
            .clock = clock,
            .capture = nullptr,
            .speech = holder(speech, nullptr, "speech"),
            .speechBusy = [this] { return speechBusy; },
            .removeSpeech = [this]() -> QCoro::Task<> {
                calls.append(u"remove speech"_qs);
                co_return;
            },
            .personalSwitching = [this] { return personalSwitching; },
            .video = holder(video, nullptr, "video"),
            .videoSwitching = [this] { return videoSwitching; },
            .videoPersonal = [] { return false; },
            .format = holder(format, &formatOn, "format"),
            .speaker = holder(speaker, &speakerOn, "speaker"),
            .recording = [this] { return recording; },
            .processing = [this] { return processing; },
            .candidates = [this] { return candidates; },
            .settle = [this] { ++settles; },
            .signedIn = [this] { return signedIn; },
            .showCamera = [this](bool on) { showing.append(on); },
            .drawMarks = [this](Marks marks) { drawn.append(marks); },
            .openFolder = [this](const QString&) { return opens; },
            .removeTree = [this](QString path) -> QCoro::Task<> {
                calls.append(QStringLiteral("remove tree ") + path);
                co_return;
            },
            .compiledCache = u"/cache/compiled"_qs,
        });
    }

    // Runs a task to its end from ordinary test code. The wrapper owns the task in its own frame
    // and sets a flag after awaiting it, while waitUntil keeps the event loop turning. The
    // wrapper's task is held in a local so that it lives until the flag has been seen.
    void finish(QCoro::Task<> task)
    {
        bool done = false;
        auto wrapper = [&](QCoro::Task<> inner) -> QCoro::Task<> {
            co_await std::move(inner);
            done = true;
        };
        auto running = wrapper(std::move(task));
        // A failed ASSERT leaves this helper and not the test that called it, so the caller's next
        // checks still run.
        ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    }

    testing::WindowFixture fixture;
    // Made by the fixture, so it has to come after it. Destruction runs the other way, which takes
    // the window down while the fixture still exists.
    std::unique_ptr<MainWindow> window = fixture.make();
    testing::FakeClock clock;
    // The starting point is idle: the models are ready, the switches are on and no busy condition
    // holds. A test changes just what it is about.
    ModelState speech = ModelState::ready();
    ModelState video = ModelState::ready();
    ModelState format = ModelState::ready();
    ModelState speaker = ModelState::ready();
    std::optional<bool> formatOn = true;
    std::optional<bool> speakerOn = true;
    bool speechBusy = false;
    bool personalSwitching = false;
    bool videoSwitching = false;
    bool recording = false;
    bool processing = false;
    bool signedIn = true;
    bool opens = true;
    QStringList candidates { u"audio/v3"_qs, u"audio/v2"_qs };
    QStringList calls;
    QList<bool> showing;
    QList<Marks> drawn;
    int settles = 0;
};

// Seconds become milliseconds with halves rounded up: 0.0005 is 0.5 and gives 1, and 0.0125 is
// 12.5 and gives 13, where rounding to even would give 12. Long waits stay in milliseconds, and a
// missing value shows a dash instead of a zero.
TEST_F(DebugTest, LatencyIsWholeMillisecondsOrADash)
{
    EXPECT_EQ(DebugPage::milliseconds(0.1234), u"123 ms"_qs);
    EXPECT_EQ(DebugPage::milliseconds(0.0005), u"1 ms"_qs);
    EXPECT_EQ(DebugPage::milliseconds(0.0125), u"13 ms"_qs);
    EXPECT_EQ(DebugPage::milliseconds(2.0), u"2000 ms"_qs);
    EXPECT_EQ(DebugPage::milliseconds(std::nullopt), u"—"_qs);
}

TEST_F(DebugTest, TheStoresMeansShowAndResetClearsThemAtOnce)
{
    fixture.keep(1);
    // One measurement alone, so the means the page shows are these very numbers. The fourth wait
    // is left out to bring up the dash.
    fixture.dataset.measure(0.1234, 0.0005, 0.25, std::nullopt, 0.5);
    std::optional<double> stored;
    // The measurement is written in the background, so this asks the store until the mean has
    // arrived. Showing the page earlier could let it read the store while it is still empty.
    auto storing = [&]() -> QCoro::Task<> {
        while (!stored)
            stored = (co_await fixture.dataset.waits()).micBoot;
    };
    auto waitingForTheWrite = storing();
    ASSERT_TRUE(testing::waitUntil([&] { return stored.has_value(); }));
    auto page = makePage();
    page->setShown(true);
    ASSERT_TRUE(testing::waitUntil([&] { return page->waits().micBoot.has_value(); }));
    const QVariantList rows = page->latency();
    // Fatal, because the loop below indexes the rows.
    ASSERT_EQ(rows.size(), 5);
    const QStringList expected { u"123 ms"_qs, u"1 ms"_qs, u"250 ms"_qs, u"—"_qs, u"500 ms"_qs };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[i].toMap().value(u"value"_qs).toString(), expected[i]) << i;
    EXPECT_EQ(rows[0].toMap().value(u"title"_qs).toString(), u"Microphone"_qs);
    page->reset();
    // Checked with no waiting: the page empties its own copy straight away and does not wait for
    // the store to follow.
    EXPECT_EQ(page->waits(), Waits());
    // The store forgets them too, on its write queue.
    bool forgotten = false;
    auto reading = [&]() -> QCoro::Task<> {
        while (!forgotten)
            forgotten = co_await fixture.dataset.waits() == Waits();
    };
    auto running = reading();
    ASSERT_TRUE(testing::waitUntil([&] { return forgotten; }));
    // Hides and shows the page once the store is known to be empty, so old means held anywhere in
    // the page would come back here if they had outlived the reset.
    page->setShown(false);
    page->setShown(true);
    testing::drainEvents();
    EXPECT_EQ(page->waits(), Waits());
}

// Ten samples with seven uploaded give the pair 7 and 10, shown as "3 left". Before the page is
// shown there is no count, so there is no control either.
TEST_F(DebugTest, SynchronizationCountsWhatWaitsForUpload)
{
    fixture.keep(10);
    auto samples = fixture.dataset.page(std::nullopt);
    ASSERT_EQ(samples.size(), 10);
    for (int i = 0; i < 7; ++i)
        samples[i]->setUploaded(true);
    fixture.dataset.container()->mainContext().save();

    auto page = makePage();
    EXPECT_EQ(page->syncControl(), u"none"_qs);
    page->setShown(true);
    ASSERT_TRUE(testing::waitUntil([&] { return page->counts().has_value(); }));
    EXPECT_EQ(page->counts(), (std::pair<qint64, qint64> { 7, 10 }));
    EXPECT_EQ(page->syncText(), u"3 left"_qs);
    EXPECT_FALSE(page->syncDone());
    signedIn = false;
    // The count has not changed; the text asks signedIn when it is read, so signing out shows at
    // once, without waiting for another tick.
    EXPECT_EQ(page->syncText(), u"Sign in"_qs);

    for (int i = 7; i < 10; ++i)
        samples[i]->setUploaded(true);
    fixture.dataset.container()->mainContext().save();
    // Waits until the page's refresh loop is asleep on the fake clock. Advancing before that would
    // move time past a sleep not yet begun, and the loop would then wait for a second that does
    // not come.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(1s); // the next tick
    ASSERT_TRUE(testing::waitUntil([&] { return page->syncDone(); }));
    // Still signed out at this point: with nothing left to upload, being finished takes priority
    // over the request to sign in.
    EXPECT_EQ(page->syncText(), u"Synced"_qs);
    signedIn = true;
    EXPECT_EQ(page->syncText(), u"Synced"_qs);
    page->setShown(false);
    // Hiding the page must end its refresh loop, which shows as no sleeper left on the clock.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() == 0; }));
}

TEST_F(DebugTest, EachHoldersStateGivesItsControl)
{
    auto page = makePage();
    const struct {
        Kind kind;
        ModelState state;
        // Matters for format and speaker alone; speech and video are built without a switch.
        bool on;
        const char* control;
        const char* text;
        bool done;
        bool deletable;
    } cases[] = {
        { Kind::speech, ModelState::missing(), true, "pill", "Download", false, false },
        { Kind::speech, ModelState::downloading(0.42), true, "tag", "Downloading 42%", false, false },
        { Kind::speech, ModelState::loading(), true, "tag", "Loading", false, false },
        { Kind::speech, ModelState::ready(), true, "tag", "Active", true, true },
        { Kind::video, ModelState::downloading(0.996), true, "tag", "Downloading 100%", false, false },
        { Kind::video, ModelState::ready(), true, "tag", "Active", true, true },
        { Kind::format, ModelState::downloaded(), true, "tag", "Waiting", false, true },
        { Kind::format, ModelState::downloaded(), false, "tag", "Off", false, true },
        { Kind::format, ModelState::downloading(0), true, "tag", "Downloading 0%", false, false },
        { Kind::speaker, ModelState::downloading(0.5), true, "tag", "Downloading", false, false },
        { Kind::speaker, ModelState::downloaded(), false, "tag", "Off", false, true },
        { Kind::speaker, ModelState::missing(), false, "pill", "Download", false, false },
        { Kind::speech, ModelState::unreachable(), true, "pill", "Download", false, false },
        { Kind::video, ModelState::unreachable(), true, "pill", "Download", false, false },
    };
    for (const auto& c : cases) {
        // Indexed by the number behind the kind, so the pointers must stand in the order in which
        // the enumeration declares its values.
        ModelState* state[] = { &speech, &video, &format, &speaker };
        *state[int(c.kind)] = c.state;
        formatOn = c.on;
        speakerOn = c.on;
        const DebugModelRow* row = page->row(c.kind);
        EXPECT_EQ(row->control(), QLatin1StringView(c.control)) << row->title().toStdString() << " " << c.text;
        EXPECT_EQ(row->text(), QLatin1StringView(c.text)) << row->title().toStdString();
        EXPECT_EQ(row->done(), c.done) << row->title().toStdString() << " " << c.text;
        EXPECT_EQ(row->deletable(), c.deletable) << row->title().toStdString() << " " << c.text;
    }
    // The loop leaves its last states behind: format is downloading and speaker is missing, so
    // both keep their plain description, while video is unreachable and shows that message in its
    // place.
    EXPECT_EQ(page->row(Kind::format)->subtitle(), u"Corvanel Mini 0.8B, on the processor."_qs);
    EXPECT_EQ(page->row(Kind::speaker)->subtitle(), u"Nemotron 3 Diarization, on the processor."_qs);
    EXPECT_EQ(page->row(Kind::video)->subtitle(), ModelState::unreachableText())
        << "said where the row says what it is";
    // Speech was left unreachable by the table as well. Going back to missing shows that the
    // description returns once the problem is gone.
    speech = ModelState::missing();
    EXPECT_EQ(page->row(Kind::speech)->subtitle(), u"Works in any language."_qs);
}

// The same press takes one of two paths. Format is switched off, so it is turned on and no
// download is started from here; speaker is on and speech has no switch, so their downloads run.
// The log keeps the order of the presses.
TEST_F(DebugTest, DownloadTurnsAnOffHolderOnOrAwaitsItsDownload)
{
    auto page = makePage();
    formatOn = false;
    page->row(Kind::format)->download();
    page->row(Kind::speaker)->download();
    page->row(Kind::speech)->download();
    ASSERT_TRUE(testing::waitUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (QStringList { u"on format"_qs, u"download speaker"_qs, u"download speech"_qs }));
}

// Sets one condition at a time and clears it again, so a condition the page forgot to ask about
// fails under its own index. While one holds, neither discard nor the single deletes may reach a
// callback.
TEST_F(DebugTest, EachBusyConditionAloneMakesTheModelsBusyAndStopsTheDeletes)
{
    auto page = makePage();
    EXPECT_FALSE(page->modelsBusy());
    const std::function<void(bool)> conditions[] = {
        [&](bool on) { speechBusy = on; },
        [&](bool on) { video = on ? ModelState::loading() : ModelState::ready(); },
        [&](bool on) { format = on ? ModelState::downloading(0.1) : ModelState::ready(); },
        [&](bool on) { speaker = on ? ModelState::loading() : ModelState::ready(); },
        [&](bool on) { personalSwitching = on; },
        [&](bool on) { videoSwitching = on; },
        [&](bool on) { recording = on; },
        [&](bool on) { processing = on; },
    };
    for (std::size_t i = 0; i < std::size(conditions); ++i) {
        conditions[i](true);
        EXPECT_TRUE(page->modelsBusy()) << i;
        // The task must come to an end even when it refuses to do anything; otherwise the helper's
        // wait would fail here.
        finish(page->discard());
        page->row(Kind::video)->remove();
        page->row(Kind::speech)->remove();
        // Gives a delete that was started in spite of the condition the chance to show up in the
        // log before it is checked.
        testing::drainEvents();
        EXPECT_TRUE(calls.isEmpty()) << i << " " << calls.join(u", "_qs).toStdString();
        conditions[i](false);
        EXPECT_FALSE(page->modelsBusy()) << i;
    }
}

// Compares the full log, so an extra call, a missing one or a changed order fails. The compiled
// cache goes last, after the four models, and the path is the one handed over in makePage.
TEST_F(DebugTest, DiscardRemovesInItsOrder)
{
    auto page = makePage();
    finish(page->discard());
    EXPECT_EQ(calls,
        (QStringList { u"remove video"_qs, u"remove format"_qs, u"remove speaker"_qs, u"remove speech"_qs,
            u"remove tree /cache/compiled"_qs }));
}

// The list is "Automatic" followed by the candidates in the order given, so two candidates make
// three choices. "Automatic" has an empty id and is selected while no override is stored.
TEST_F(DebugTest, TheOverrideListsThePersonalReleaseFirstAndAutomaticRemovesTheKey)
{
    candidates = { u"r-7"_qs, u"audio/v3"_qs };
    auto page = makePage();
    Dropdown* choice = page->overrideChoice();
    ASSERT_EQ(choice->choices().size(), 3);
    EXPECT_EQ(choice->choices()[0].name, u"Automatic"_qs);
    EXPECT_EQ(choice->choices()[0].id, QString());
    EXPECT_EQ(choice->choices()[1].id, u"r-7"_qs);
    EXPECT_EQ(choice->selection(), QString());
    // Picks by position in the list and not by id: 2 is the second candidate, since 0 is
    // "Automatic".
    choice->pick(2);
    EXPECT_EQ(fixture.defaults().string(Routing::overrideKey()), u"audio/v3"_qs);
    EXPECT_EQ(choice->selection(), u"audio/v3"_qs);
    choice->pick(0);
    // Asks whether the key exists instead of comparing its text, because a stored empty string
    // would still count as a setting. Both picks, the one that stores and the one that removes,
    // must settle, which gives the two below.
    EXPECT_FALSE(fixture.defaults().contains(Routing::overrideKey()));
    EXPECT_EQ(settles, 2);
}

// The choice is stored by its name, "Both", and not by its position, so reordering the list would
// not change what a stored setting means.
TEST_F(DebugTest, DrawnPointsStoreTheirCaseAndReachTheCapture)
{
    auto page = makePage();
    Dropdown* marks = page->marksChoice();
    ASSERT_EQ(marks->choices().size(), 3);
    EXPECT_EQ(marks->choices()[1].detail, u"The 468 of its face mesh."_qs);
    EXPECT_EQ(marks->selection(), u"Recognizer"_qs);
    page->setShown(true);
    // Showing the page hands over the current choice even though nothing has been stored yet, so
    // the capture starts out in agreement with the dropdown.
    EXPECT_EQ(drawn, QList { Marks::recognizer });
    marks->pick(2);
    EXPECT_EQ(fixture.defaults().string(marks::key), u"Both"_qs);
    ASSERT_TRUE(testing::waitUntil([&] { return drawn.size() == 2; }));
    EXPECT_EQ(drawn.last(), Marks::both);
}

// Two things have to hold for the capture to show: the page is on screen and the window is
// previewing. The recorded list has exactly two trues, one for the preview starting and one for
// the page coming back while it is still on; the preview that began while the page was away adds
// none.
TEST_F(DebugTest, TheCaptureShowsWhilePreviewingAndNeverWhileThePageIsAway)
{
    auto page = makePage();
    page->setShown(true);
    window->setPreviewing(true);
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.cameraRequests == 1 && fixture.wakes == 1; }));
    window->setPreviewing(false);
    page->setShown(false);
    window->setPreviewing(true); // away: nothing shows
    page->setShown(true); // back: shows again, and the preview's task runs
    EXPECT_EQ(showing, (QList<bool> { false, true, false, false, true }));
    // The first visit caused one wake, so a second one shows that coming back starts the preview's
    // work again and does not just uncover the old picture.
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.wakes == 2; }));
    EXPECT_EQ(page->previewNote(), u"No camera can be opened."_qs);
    // This is the pointer's reset and destroys the page, unlike page->reset(), which clears the
    // latencies. A page that goes away while previewing must leave the capture hidden.
    page.reset();
    EXPECT_EQ(showing.last(), false);
}

// The path is a fallback. It stays empty while the folder opens, and appears when openFolder
// returns false, so the user can still find the samples.
TEST_F(DebugTest, AFolderNothingOpensShowsItsPath)
{
    auto page = makePage();
    page->openPill()->press();
    EXPECT_EQ(page->samplesPath(), QString());
    opens = false;
    page->openPill()->press();
    EXPECT_EQ(page->samplesPath(), fixture.dataset.samples());
}

// ---- Account ----

class RecordingAnnouncer final : public Announcer {
public:
    // Keeps the texts in order instead of speaking them, so a test can check how many
    // announcements were made and what they said.
    void announce(const QString& text) override { said.append(text); }
    QStringList said;
};

class AccountTest : public ::testing::Test {
protected:
    AccountPage page { { { QUrl(u"https://veltrin.example/"_qs), [this](const QString& text) { copied.append(text); },
                             [this] { ++events; }, announcer, [this] { return reduceMotion; }, clock },
        [this] { ++taps; }, [this] { ++signOuts; } } };

    // Takes the name first because the tests vary it most, and leaves image and code absent by
    // default. Absent and empty are different for the code: an empty one still brings up the
    // invite.
    Components::Schemas::Account person(std::optional<QString> name, std::optional<QString> email,
        std::optional<QString> image = std::nullopt, std::optional<QString> code = std::nullopt)
    {
        // The schema wants the email before the name, the reverse of this helper's parameters.
        // Both have the same type, so the compiler would not notice them being swapped.
        return { u"u-1"_qs, std::move(email), std::move(name), std::move(image), std::move(code) };
    }

    testing::FakeClock clock;
    RecordingAnnouncer announcer;
    QStringList copied;
    int events = 0;
    int taps = 0;
    int signOuts = 0;
    bool reduceMotion = false;
};

// The code must stay one path segment whatever characters it holds. A slash becomes %2F, a percent
// sign %25, and ? and # are encoded too, so they cannot open a query or a fragment. A code of just
// ".." is dropped, as it would mean the parent folder, while "a..b" is an ordinary name. A website
// with a trailing slash gets no second one, and its own path is kept.
TEST(InviteLink, IsTheWebsiteWithJoinAndTheCodeAsOneSegment)
{
    const struct {
        const char* website;
        const char* code;
        const char* link;
    } cases[] = {
        { "https://veltrin.example", "AB12cd34", "https://veltrin.example/join/AB12cd34" },
        { "https://veltrin.example/", "AB12cd34", "https://veltrin.example/join/AB12cd34" },
        { "https://veltrin.example/app/", "x", "https://veltrin.example/app/join/x" },
        { "https://veltrin.example", "", "https://veltrin.example/join/" },
        { "https://veltrin.example", "a/../b", "https://veltrin.example/join/a%2F..%2Fb" },
        { "https://veltrin.example", "..", "https://veltrin.example/join/" },
        { "https://veltrin.example", "a..b", "https://veltrin.example/join/a..b" },
        { "https://veltrin.example", "100%", "https://veltrin.example/join/100%25" },
        { "https://veltrin.example", "a?x=1", "https://veltrin.example/join/a%3Fx%3D1" },
        { "https://veltrin.example", "a#b", "https://veltrin.example/join/a%23b" },
    };
    for (const auto& c : cases) {
        const QUrl link = InviteRow::link(QUrl(QString::fromLatin1(c.website)), QString::fromLatin1(c.code));
        // Compares the fully encoded form, because QUrl's default text decodes some of the escapes
        // that this table is about.
        EXPECT_EQ(link.toString(QUrl::FullyEncoded), QLatin1StringView(c.link)) << c.code;
        EXPECT_EQ(link.host(), u"veltrin.example"_qs) << c.code;
        EXPECT_TRUE(link.query().isEmpty() && link.fragment().isEmpty()) << c.code;
    }
}

// The copies happen at 0, 400 and 800 ms, and "Copied" stays for 1400 ms after the last. Timers
// left over from the first two would end at 1400 and 1800 ms, both before the check at 2199, so
// the state still being on there shows that each copy replaces the timer before it. One
// millisecond later, at 2200, it goes off.
TEST_F(AccountTest, ThreeCopiesKeepCopiedUntilAfterTheLast)
{
    page.setPerson(person(u"Ada"_qs, u"ada@example.org"_qs, std::nullopt, u"AB12cd34"_qs));
    InviteRow& invite = *page.invite();
    // The shown text leaves out the scheme to stay short; what is copied below is the full
    // address.
    EXPECT_EQ(invite.shown(), u"veltrin.example/join/AB12cd34"_qs);
    invite.copy();
    clock.advance(400ms);
    invite.copy();
    clock.advance(400ms);
    invite.copy();
    EXPECT_EQ(copied, QStringList(3, u"https://veltrin.example/join/AB12cd34"_qs));
    EXPECT_EQ(events, 3);
    EXPECT_EQ(announcer.said, QStringList(3, u"Copied"_qs));
    EXPECT_EQ(invite.shines(), 3);
    EXPECT_TRUE(invite.copied());
    // One sleeper and not three: the earlier timers must be gone. It also makes sure the last
    // timer has begun before time moves on.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(1399ms);
    // A change that came too early might still be waiting in the event queue, so the queue is
    // emptied before the state is checked.
    testing::drainEvents();
    EXPECT_TRUE(invite.copied());
    clock.advance(1ms);
    ASSERT_TRUE(testing::waitUntil([&] { return !invite.copied(); }));
    EXPECT_EQ(invite.copies(), 3);
}

// Reduced motion takes away the sweep and nothing else: the copy still happens and still shows as
// copied.
TEST_F(AccountTest, NoSweepUnderReducedMotion)
{
    reduceMotion = true;
    page.setPerson(person(u"Ada"_qs, std::nullopt, std::nullopt, u"c"_qs));
    page.invite()->copy();
    EXPECT_TRUE(page.invite()->copied());
    EXPECT_EQ(page.invite()->shines(), 0);
}

// The name line falls back from name to email to "Signed in", and the email itself shows a dash
// when it is absent. The picture address comes with the account, so just https is accepted: local
// files, built-in resources, plain http and text that is no address give no picture.
TEST_F(AccountTest, TheNameLineEmailPictureAndInvite)
{
    EXPECT_FALSE(page.signedIn());
    page.setPerson(person(u"Ada Byron"_qs, u"ada@example.org"_qs));
    EXPECT_EQ(page.nameLine(), u"Ada Byron"_qs);
    EXPECT_FALSE(page.hasInvite());
    page.setPerson(person(std::nullopt, u"ada@example.org"_qs));
    EXPECT_EQ(page.nameLine(), u"ada@example.org"_qs);
    EXPECT_EQ(page.email(), u"ada@example.org"_qs);
    page.setPerson(person(std::nullopt, std::nullopt, std::nullopt, QString()));
    EXPECT_EQ(page.nameLine(), u"Signed in"_qs);
    EXPECT_EQ(page.email(), u"—"_qs);
    EXPECT_TRUE(page.hasInvite()); // an empty code still shows the card
    const struct {
        const char* address;
        bool shown;
    } pictures[] = {
        { "https://images.example/ada.png", true },
        { "file:///home/ada/.ssh/id_rsa", false },
        { "qrc:/qt/qml/Veltrin/Ui/icon.png", false },
        { "http://images.example/ada.png", false },
        { "not a url at all", false },
    };
    for (const auto& p : pictures) {
        // The next person replaces the one before, so a refused address must also clear the
        // picture that the first one showed.
        page.setPerson(person(u"Ada"_qs, std::nullopt, QString::fromLatin1(p.address)));
        EXPECT_EQ(!page.picture().isEmpty(), p.shown) << p.address;
    }
    // Signing out calls both callbacks, the tap and the sign-out, once each.
    page.signOut();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(signOuts, 1);
}

} // namespace
} // namespace veltrin
