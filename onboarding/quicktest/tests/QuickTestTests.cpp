/*
 * Checks how QuickTest judges answered takes against a list of phrases. A run opens with start,
 * which takes the phrases and a job number; hear then judges each later answer against the next
 * unanswered phrase, and advance moves the phrase on show. Judging and showing are separate: hear
 * can run ahead of advance, so a test may be passed before it stands. Signal spies check that a
 * change is announced and an equal value is not.
 */
#include "onboarding/quicktest/QuickTest.hpp"

#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

const QString phrase = QStringLiteral("everything works");

Dictation::Answer words(int job, const QString& text)
{
    return { job, Dictation::Words { text } };
}

struct HearCase {
    const char* name;
    Dictation::Outcome outcome;
    bool passes;
    QString kept; // the rights entry on a pass, the wrong text otherwise
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const HearCase& c, std::ostream* os)
{
    *os << c.name;
}

class Hearing : public ::testing::TestWithParam<HearCase> { };

TEST_P(Hearing, judgesTheTakeByItsLettersAndKeepsItsTrimmedLowerCasedText)
{
    const HearCase& c = GetParam();
    QuickTest test;
    // Job 3 opens the run, so the answer below, with job 4, is late enough to be judged.
    test.start({ phrase, phrase }, 3);
    // A wrong outcome is planted first, so that a pass has to clear it; on a fresh test the
    // nullopt check below would hold without hear doing anything.
    test.setWrong(Dictation::Outcome { Dictation::Unrecorded {} });

    EXPECT_EQ(test.hear({ 4, c.outcome }), c.passes);

    if (c.passes) {
        EXPECT_EQ(test.rights(), QStringList { c.kept });
        EXPECT_EQ(test.wrong(), std::nullopt);
    } else if (std::holds_alternative<Dictation::Words>(c.outcome)) {
        EXPECT_TRUE(test.rights().isEmpty());
        // A miss with words keeps the trimmed, lower-cased text, not the text as heard:
        // "Everything." is stored as "everything".
        EXPECT_EQ(test.wrong(), Dictation::Outcome { Dictation::Words { c.kept } });
    } else {
        EXPECT_TRUE(test.rights().isEmpty());
        // An outcome without words has no text to tidy, so it is stored as it came.
        EXPECT_EQ(test.wrong(), c.outcome);
    }
}

using W = Dictation::Words;

// The comparison looks at letters alone, while the kept text loses only its outer punctuation and
// its capitals. "EVERYTHING, works." passes and keeps its inner comma; accents and digits don't
// stop a match, yet stay in the kept text. Punctuation alone trims down to empty words, which
// count as a miss and remain a Words outcome.
INSTANTIATE_TEST_SUITE_P(QuickTest, Hearing,
    ::testing::Values(HearCase { "exclamation", W { QStringLiteral("Everything works!") }, true, phrase },
        HearCase { "capitalsAndInnerComma", W { QStringLiteral("EVERYTHING, works.") }, true,
            QStringLiteral("everything, works") },
        HearCase {
            "withoutTheSpace", W { QStringLiteral("everythingworks") }, true, QStringLiteral("everythingworks") },
        HearCase { "accented", W { QStringLiteral("Évérÿthing wörks") }, true, QStringLiteral("évérÿthing wörks") },
        HearCase { "decomposedAccents", W { QStringLiteral("e\u0301verything works") }, true,
            QStringLiteral("e\u0301verything works") },
        HearCase { "digitsNeverDecide", W { QStringLiteral("everything works 2") }, true,
            QStringLiteral("everything works 2") },
        HearCase { "lineBreaksAndEllipsisTrimmed",
            W { QStringLiteral("\n\t  \u201CEverything works\u2026\u201D \u2028") }, true, phrase },
        HearCase { "aWordMissing", W { QStringLiteral("Everything.") }, false, QStringLiteral("everything") },
        HearCase {
            "anotherWord", W { QStringLiteral("Everything worked") }, false, QStringLiteral("everything worked") },
        HearCase { "emptyText", W { QString() }, false, QString() },
        HearCase { "onlyPunctuation", W { QStringLiteral(" ?! ") }, false, QString() },
        HearCase { "unrecorded", Dictation::Unrecorded {}, false, {} },
        HearCase { "unrecognised", Dictation::Unrecognised {}, false, {} },
        HearCase { "unanswered", Dictation::Unanswered {}, false, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuickTest, ignoresTakesFromBeforeTheRunAndAfterTheLastPhrase)
{
    QuickTest test;
    test.start({ QStringLiteral("one"), QStringLiteral("two") }, 5);
    // Made after start, so the spy counts only what hear changes.
    QSignalSpy wrongs(&test, &QuickTest::wrongChanged);

    // Job 5 is the opening number itself and job 4 is older. Both are turned away before judging:
    // even the matching text adds no right, and the failed take sets no wrong.
    EXPECT_FALSE(test.hear(words(5, QStringLiteral("one"))));
    EXPECT_FALSE(test.hear({ 4, Dictation::Unrecorded {} }));
    EXPECT_TRUE(test.rights().isEmpty());
    EXPECT_EQ(wrongs.count(), 0);

    EXPECT_TRUE(test.hear(words(6, QStringLiteral("One."))));
    // Judged against the next phrase, though the first is still on show.
    EXPECT_TRUE(test.hear(words(7, QStringLiteral("Two!"))));
    // hear has taken both phrases, but the shown index moves only through advance.
    EXPECT_EQ(test.shown(), 0);
    EXPECT_EQ(test.rights(), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));

    // With both phrases answered there is nothing left to judge against, so the text isn't stored
    // as wrong either.
    EXPECT_FALSE(test.hear(words(8, QStringLiteral("nonsense"))));
    EXPECT_EQ(test.wrong(), std::nullopt);
    EXPECT_EQ(wrongs.count(), 0);
}

TEST(QuickTest, advancesOnlyPastAnsweredPhrasesAndStandsAfterTheLast)
{
    QuickTest test;
    QSignalSpy stood(&test, &QuickTest::stoodChanged);
    test.start({ QStringLiteral("one"), QStringLiteral("two") }, 0);

    // Nothing is answered yet, so the first phrase has to stay on show.
    test.advance();
    EXPECT_EQ(test.shown(), 0);

    ASSERT_TRUE(test.hear(words(1, QStringLiteral("one"))));
    test.advance();
    EXPECT_EQ(test.shown(), 1);
    // One right allows one step: the second phrase is still unanswered, so this call does nothing.
    test.advance();
    EXPECT_EQ(test.shown(), 1);
    EXPECT_FALSE(test.stood());
    EXPECT_FALSE(test.isPassed());

    ASSERT_TRUE(test.hear(words(2, QStringLiteral("two"))));
    EXPECT_TRUE(test.isPassed());
    EXPECT_FALSE(test.stood());
    // The first call makes the test stand, leaving the last phrase on show; the second must change
    // nothing, hence the single signal.
    test.advance();
    test.advance();
    EXPECT_EQ(test.shown(), 1);
    EXPECT_TRUE(test.stood());
    EXPECT_EQ(stood.count(), 1);
}

TEST(QuickTest, startResetsAStoodRun)
{
    QuickTest test;
    test.start({ QStringLiteral("one") }, 0);
    ASSERT_TRUE(test.hear(words(1, QStringLiteral("one"))));
    test.advance();
    ASSERT_TRUE(test.stood());
    // Leaves a wrong outcome on the stood run, so that the restart has one to clear.
    test.setWrong(Dictation::Outcome { Dictation::Unanswered {} });
    QSignalSpy passed(&test, &QuickTest::isPassedChanged);

    test.start({ QStringLiteral("one"), QStringLiteral("two") }, 9);

    EXPECT_FALSE(test.stood());
    EXPECT_TRUE(test.rights().isEmpty());
    EXPECT_EQ(test.wrong(), std::nullopt);
    EXPECT_EQ(test.shown(), 0);
    EXPECT_EQ(test.opened(), 9);
    EXPECT_FALSE(test.isPassed());
    // One signal for the fall from passed to not passed.
    EXPECT_EQ(passed.count(), 1);
    // The text matches the first phrase, but 9 is now the opening job, so the take belongs to the
    // time before this run.
    EXPECT_FALSE(test.hear(words(9, QStringLiteral("one"))));
}

TEST(QuickTest, anEmptyTestIsNotPassedAndNothingIsHeard)
{
    QuickTest test;
    // Zero rights out of zero phrases must not count as a pass.
    EXPECT_FALSE(test.isPassed());
    EXPECT_FALSE(test.hear(words(1, QString())));
    test.advance();
    EXPECT_FALSE(test.stood());
}

TEST(QuickTest, equalValuesNotifyNobody)
{
    QuickTest test;
    test.start({ phrase }, 2);
    QSignalSpy phrases(&test, &QuickTest::phrasesChanged);
    QSignalSpy opened(&test, &QuickTest::openedChanged);
    QSignalSpy wrongs(&test, &QuickTest::wrongChanged);
    // The same phrases and job again, with no rights or wrong to clear, so no property changes.
    test.start({ phrase }, 2);
    test.setWrong(std::nullopt);
    EXPECT_EQ(phrases.count() + opened.count() + wrongs.count(), 0);

    EXPECT_FALSE(test.hear({ 3, Dictation::Unrecognised {} }));
    EXPECT_FALSE(test.hear({ 4, Dictation::Unrecognised {} }));
    // The first failure changes wrong from none; the second has another job number but an equal
    // outcome, so it is silent.
    EXPECT_EQ(wrongs.count(), 1);
}

} // namespace
