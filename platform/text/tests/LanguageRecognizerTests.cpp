/*
 * Runs Cld2LanguageRecognizer on whole sentences and edge-case texts, then checks the process-wide
 * recognizer that LanguageRecognizer::shared() hands out. A table of sentences drives one
 * parameterised test of the top answer, while single tests cover constraints, the maximum,
 * letterless or very short text and malformed UTF-16. Lists from the sentence table and from the
 * constraint test also go through expectWellFormed, which holds the rules on range and order. The
 * last test swaps the shared recognizer and has to put the default back, because that state
 * outlives the test.
 */
#include "platform/text/Cld2LanguageRecognizer.hpp"

#include "platform/text/tests/Printers.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform::text {
namespace {

QStringList codesOf(const QList<LanguageHypothesis>& hypotheses)
{
    QStringList codes;
    for (const auto& hypothesis : hypotheses)
        codes.append(hypothesis.code);
    return codes;
}

void expectWellFormed(const QList<LanguageHypothesis>& hypotheses)
{
    for (qsizetype i = 0; i < hypotheses.size(); ++i) {
        EXPECT_GE(hypotheses[i].probability, 0.0);
        EXPECT_LE(hypotheses[i].probability, 1.0);
        if (i > 0) {
            EXPECT_GE(hypotheses[i - 1].probability, hypotheses[i].probability);
        }
    }
}

// Has to stay above mostlyRussian, which is built from it at start-up: objects at namespace scope
// in one file are initialised in the order of their definitions.
const QString russian = QStringLiteral("Сегодня хорошая погода, и мы идём в парк.");
// CLD2 gives this about 83 % Russian and 14 % English.
const QString mostlyRussian = QStringLiteral("Hello world. ") + russian;

// The name becomes the last part of the test's name, so it must be unique in the table and use
// only ASCII letters, digits and underscores.
struct SentenceCase {
    const char* name;
    QString sentence;
    QString code;

    // GoogleTest finds this through argument-dependent lookup. Without it a failure would show the
    // parameter as raw bytes.
    friend void PrintTo(const SentenceCase& c, std::ostream* out) { *out << c.name; }
};

class Cld2Sentence : public ::testing::TestWithParam<SentenceCase> { };

TEST_P(Cld2Sentence, isRecognisedConfidentlyUnderItsCode)
{
    const auto& c = GetParam();
    const auto hypotheses = Cld2LanguageRecognizer().hypotheses(c.sentence, 3);
    // Must be an ASSERT: it leaves the test before front() is called on an empty list, which is
    // undefined.
    ASSERT_FALSE(hypotheses.isEmpty());
    EXPECT_EQ(hypotheses.front().code, c.code);
    EXPECT_GT(hypotheses.front().probability, 0.9);
    expectWellFormed(hypotheses);
}

// The codes fix how fine the answer must be: Bokmål is "nb", and Chinese carries its script. The
// two Chinese rows are the same sentence in simplified and traditional characters, so only the
// characters can tell zh-Hans from zh-Hant.
INSTANTIATE_TEST_SUITE_P(Scripts, Cld2Sentence,
    ::testing::Values(
        SentenceCase { "english", QStringLiteral("The weather is lovely today and we are going to the park."),
            QStringLiteral("en") },
        SentenceCase {
            "german", QStringLiteral("Das Wetter ist heute schön und wir gehen in den Park."), QStringLiteral("de") },
        SentenceCase {
            "french", QStringLiteral("Il fait beau aujourd'hui et nous allons au parc."), QStringLiteral("fr") },
        SentenceCase { "norwegian_bokmal",
            QStringLiteral("Hvordan har du det? Jeg har det bra, takk. Vi skal reise til Bergen i morgen tidlig."),
            QStringLiteral("nb") },
        SentenceCase { "russian", russian, QStringLiteral("ru") },
        SentenceCase {
            "greek", QStringLiteral("Ο καιρός είναι υπέροχος σήμερα και πάμε στο πάρκο."), QStringLiteral("el") },
        SentenceCase {
            "chinese_simplified", QStringLiteral("今天天气很好，我们去公园散步。"), QStringLiteral("zh-Hans") },
        SentenceCase {
            "chinese_traditional", QStringLiteral("今天天氣很好，我們去公園散步。"), QStringLiteral("zh-Hant") },
        SentenceCase {
            "japanese", QStringLiteral("今日はいい天気なので、公園に散歩に行きます。"), QStringLiteral("ja") },
        SentenceCase { "korean", QStringLiteral("오늘은 날씨가 좋아서 공원에 산책하러 갑니다."), QStringLiteral("ko") },
        SentenceCase { "arabic", QStringLiteral("الطقس جميل اليوم ونحن ذاهبون إلى الحديقة."), QStringLiteral("ar") },
        SentenceCase { "hebrew", QStringLiteral("היום מזג האוויר נעים ואנחנו הולכים לפארק."), QStringLiteral("he") },
        SentenceCase {
            "hindi_devanagari", QStringLiteral("आज मौसम बहुत अच्छा है और हम पार्क जा रहे हैं।"), QStringLiteral("hi") }),
    [](const auto& info) { return std::string(info.param.name); });

// The text is Russian and the constraints allow only English and German. The list must come back
// empty instead of promoting the best permitted language.
TEST(Cld2LanguageRecognizer, constraintsExcludingTheTrueLanguageAnswerNothing)
{
    const Cld2LanguageRecognizer recognizer;
    EXPECT_TRUE(recognizer.hypotheses(russian, 3, { QStringLiteral("en"), QStringLiteral("de") }).isEmpty());
}

// Constraints only remove entries. With Russian near 0.83 and English near 0.14, asking for
// English alone must still give about 0.14, not 1.0.
TEST(Cld2LanguageRecognizer, constraintsFilterWithoutRenormalising)
{
    const Cld2LanguageRecognizer recognizer;
    const auto unconstrained = recognizer.hypotheses(mostlyRussian, 3);
    // An ASSERT because unconstrained[1] is read further down. It also shows that a maximum of 3
    // may yield just two entries.
    ASSERT_EQ(codesOf(unconstrained), (QStringList { QStringLiteral("ru"), QStringLiteral("en") }));
    expectWellFormed(unconstrained);

    const auto englishOnly = recognizer.hypotheses(mostlyRussian, 3, { QStringLiteral("en") });
    ASSERT_EQ(codesOf(englishOnly), QStringList { QStringLiteral("en") });
    EXPECT_DOUBLE_EQ(englishOnly.front().probability, unconstrained[1].probability);
    // Catches rescaling on its own: a sole survivor scaled up to a total of 1 would land above
    // 0.5.
    EXPECT_LT(englishOnly.front().probability, 0.5);
}

TEST(Cld2LanguageRecognizer, answersAtMostTheMaximum)
{
    const Cld2LanguageRecognizer recognizer;
    // The cut falls at the end of the sorted list, so a maximum of 1 keeps Russian, the more
    // probable of the two. Zero and negative maxima give an empty list.
    EXPECT_EQ(codesOf(recognizer.hypotheses(mostlyRussian, 1)), QStringList { QStringLiteral("ru") });
    EXPECT_TRUE(recognizer.hypotheses(mostlyRussian, 0).isEmpty());
    EXPECT_TRUE(recognizer.hypotheses(mostlyRussian, -1).isEmpty());
}

TEST(Cld2LanguageRecognizer, textWithoutLettersHasNoLanguage)
{
    const Cld2LanguageRecognizer recognizer;
    EXPECT_TRUE(recognizer.hypotheses(QString(), 3).isEmpty());
    EXPECT_TRUE(recognizer.hypotheses(QStringLiteral("12345 !? 3.5"), 3).isEmpty());
}

// Two letters still get an answer, but its probability must stay at or below 0.5, well under the
// 0.9 that the full sentences exceed. A caller can therefore tell the two apart by a threshold.
TEST(Cld2LanguageRecognizer, anUnreliableGuessIsNotConfident)
{
    const auto hypotheses = Cld2LanguageRecognizer().hypotheses(QStringLiteral("ok"), 3);
    ASSERT_FALSE(hypotheses.isEmpty());
    EXPECT_LE(hypotheses.front().probability, 0.5);
}

TEST(Cld2LanguageRecognizer, loneSurrogatesAreReadAsUnknownCharacters)
{
    // The high surrogate is followed by "T" and the low one comes after "y", so neither forms a
    // pair. The surrounding English must still win.
    const QString text = QChar(0xD800) + QStringLiteral("The weather is lovely today") + QChar(0xDC00)
        + QStringLiteral(" and we are going to the park.");
    const auto hypotheses = Cld2LanguageRecognizer().hypotheses(text, 3);
    ASSERT_FALSE(hypotheses.isEmpty());
    EXPECT_EQ(hypotheses.front().code, QStringLiteral("en"));
}

// Ignores all its arguments, so it answers one entry whatever the maximum or constraints. No
// sentence row expects "xx", which makes its answer easy to tell from a real one.
class FixedRecognizer final : public LanguageRecognizer {
public:
    QList<LanguageHypothesis> hypotheses(const QString&, int, const QStringList&) const override
    {
        return { { QStringLiteral("xx"), 1.0 } };
    }
};

TEST(LanguageRecognizer, theSharedRecognizerIsCld2UntilReplaced)
{
    EXPECT_NE(dynamic_cast<const Cld2LanguageRecognizer*>(&LanguageRecognizer::shared()), nullptr);
    const FixedRecognizer fake;
    // The address check below shows that shared() returns this very object and not a copy, so fake
    // has to live for as long as it is installed.
    LanguageRecognizer::setShared(&fake);
    EXPECT_EQ(&LanguageRecognizer::shared(), &fake);
    EXPECT_EQ(codesOf(LanguageRecognizer::shared().hypotheses(russian, 3)), QStringList { QStringLiteral("xx") });
    // A null pointer brings back the default. This must run before fake goes out of scope, or
    // later callers of shared() would reach a dead object; the checks above are EXPECTs, so a
    // failed one does not skip it.
    LanguageRecognizer::setShared(nullptr);
    EXPECT_NE(dynamic_cast<const Cld2LanguageRecognizer*>(&LanguageRecognizer::shared()), nullptr);
}

} // namespace
} // namespace veltrin::platform::text
