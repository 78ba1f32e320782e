/*
 * Runs Language::of, count and Language::fullWidth over tables of named cases; each table feeds
 * one parameterised test and names its tests after the cases. Language::of is tried in two ways.
 * First a fake is set as the shared recogniser, so that a case can fix the answer and then check
 * the result, the number of calls and the constraints passed on. Then real sentences go through
 * with the fake withdrawn again, and only the resulting code is compared.
 */
#include "store/Language.hpp"

#include "platform/text/LanguageRecognizer.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using platform::text::LanguageHypothesis;
using platform::text::LanguageRecognizer;

// Answers one fixed hypothesis and remembers what it was asked.
class FakeRecognizer final : public LanguageRecognizer {
public:
    QList<LanguageHypothesis> hypotheses(const QString&, int maximum, const QStringList& constraints) const override
    {
        // Counted before the guard below, so a request that gets no hypothesis still counts. The
        // two records are mutable because the interface makes this method const.
        ++calls;
        asked = constraints;
        // Gives one hypothesis at most, and none when the case has no answer or the caller allows
        // none, so the caller's maximum is never exceeded.
        if (!answer || maximum < 1)
            return {};
        return { *answer };
    }
    std::optional<LanguageHypothesis> answer;
    mutable int calls = 0;
    mutable QStringList asked;
};

QList<SpokenLanguage> languages(std::initializer_list<const char*> codes)
{
    QList<SpokenLanguage> list;
    for (const char* code : codes)
        list.append(SpokenLanguage(QString::fromLatin1(code)));
    return list;
}

// Held as optionals so that a table row can pass them in the same place as std::nullopt, which
// stands for text without a known engine.
const std::optional<Engine> parakeet = Engine::parakeet;
const std::optional<Engine> nemotron = Engine::nemotron;
// Just long enough: the cases expect one recognition for these five words, while the four-word row
// expects none.
const QString fiveWords = QStringLiteral("this has five words here");

struct OfCase {
    const char* name;
    QString text;
    std::optional<Engine> engine; // of the model that recognised the text
    QList<SpokenLanguage> picked;
    std::optional<LanguageHypothesis> answer;
    QString expected;
    // How often the recogniser must have been asked; 0 proves that the answer came without it.
    int recognitions;
    QStringList constraints; // checked when the recogniser ran
};

// The shared recogniser points into the fixture, so TearDown must withdraw it before the fake is
// destroyed. GoogleTest builds a new fixture for each case, so the call count starts at 0 every
// time.
class LanguageOf : public ::testing::TestWithParam<OfCase> {
protected:
    void SetUp() override { LanguageRecognizer::setShared(&fake); }
    void TearDown() override { LanguageRecognizer::setShared(nullptr); }
    FakeRecognizer fake;
};

TEST_P(LanguageOf, settlesALanguageOnlyWhenSure)
{
    const OfCase& c = GetParam();
    fake.answer = c.answer;
    EXPECT_EQ(Language::of(c.text, c.engine, c.picked), c.expected);
    EXPECT_EQ(fake.calls, c.recognitions);
    // With no call there are no constraints to compare, so rows expecting 0 recognitions leave
    // that field empty.
    if (c.recognitions > 0) {
        EXPECT_EQ(fake.asked, c.constraints);
    }
}

// The rows pin the limits from both sides. A confidence of 0.81 settles "en" but 0.8 gives an
// empty string, so the limit itself is not enough. With parakeet, picking "de" does not stop "en"
// from being the answer, and the constraints are the written list. With nemotron the picked
// languages are the constraints: "zh" is asked for as "zh-Hans", and the answer "zh-Hans" comes
// back as "zh". A single picked language is returned without asking, even for empty text.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageOf,
    ::testing::Values(
        OfCase { "nemotron_one_picked_answers_at_once", QStringLiteral("hi"), nemotron, languages({ "de" }),
            LanguageHypothesis { QStringLiteral("en"), 0.99 }, QStringLiteral("de"), 0, {} },
        OfCase { "nemotron_one_picked_even_when_empty", QString(), nemotron, languages({ "ja" }), std::nullopt,
            QStringLiteral("ja"), 0, {} },
        OfCase { "four_words_are_too_short", QStringLiteral("only four words here"), parakeet, languages({ "de" }),
            LanguageHypothesis { QStringLiteral("en"), 0.99 }, QString(), 0, {} },
        OfCase { "five_words_and_sure", fiveWords, parakeet, languages({ "de" }),
            LanguageHypothesis { QStringLiteral("en"), 0.81 }, QStringLiteral("en"), 1, Language::written() },
        OfCase { "eighty_percent_is_not_enough", fiveWords, parakeet, languages({ "de" }),
            LanguageHypothesis { QStringLiteral("en"), 0.8 }, QString(), 1, Language::written() },
        OfCase { "no_candidate", fiveWords, parakeet, {}, std::nullopt, QString(), 1, Language::written() },
        OfCase { "nemotron_limited_to_picked_with_simplified_chinese", fiveWords, nemotron, languages({ "en", "zh" }),
            LanguageHypothesis { QStringLiteral("zh-Hans"), 0.95 }, QStringLiteral("zh"), 1,
            { QStringLiteral("en"), QStringLiteral("zh-Hans") } },
        OfCase { "nemotron_without_picked_is_unlimited", fiveWords, nemotron, {},
            LanguageHypothesis { QStringLiteral("tr"), 0.95 }, QStringLiteral("tr"), 1, {} },
        OfCase { "no_engine_uses_the_written_list", fiveWords, std::nullopt, languages({ "de" }),
            LanguageHypothesis { QStringLiteral("de"), 0.95 }, QStringLiteral("de"), 1, Language::written() }),
    [](const auto& info) { return std::string(info.param.name); });

struct RealCase {
    const char* name;
    QString text;
    std::optional<Engine> engine;
    QList<SpokenLanguage> picked;
    QString expected;
};

class LanguageOfRealText : public ::testing::TestWithParam<RealCase> { };

TEST_P(LanguageOfRealText, recognisesEachScriptFamily)
{
    const RealCase& c = GetParam();
    EXPECT_EQ(Language::of(c.text, c.engine, c.picked), c.expected);
}

// The first three rows pick only "en" and still expect another language, since with parakeet the
// picked list must not narrow the result. The last two rows have no spaces between words and must
// be settled all the same. In the kana row both "ja" and "zh" are picked, so the Han characters in
// the sentence must not tip it to Chinese.
INSTANTIATE_TEST_SUITE_P(Scripts, LanguageOfRealText,
    ::testing::Values(
        RealCase { "latin",
            QStringLiteral(
                "Ich habe heute Morgen die Zeitung gelesen und danach einen langen Spaziergang im Park gemacht."),
            parakeet, languages({ "en" }), QStringLiteral("de") },
        RealCase { "cyrillic",
            QStringLiteral("Сегодня утром я прочитал газету, а потом долго гулял в парке со своей собакой."), parakeet,
            languages({ "en" }), QStringLiteral("ru") },
        RealCase { "greek",
            QStringLiteral("Σήμερα το πρωί διάβασα την εφημερίδα και μετά έκανα μια μεγάλη βόλτα στο πάρκο."), parakeet,
            languages({ "en" }), QStringLiteral("el") },
        RealCase { "han", QStringLiteral("今天早上我看了报纸，然后在公园里散步了很长时间，天气非常好。"), nemotron,
            languages({ "en", "zh" }), QStringLiteral("zh") },
        RealCase { "kana",
            QStringLiteral(
                "今日は朝から新聞を読んで、それから公園をゆっくり散歩しました。とても気持ちがよかったです。"),
            nemotron, languages({ "ja", "zh" }), QStringLiteral("ja") }),
    [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    const char* name;
    QString text;
    qsizetype words;
};

class WordCount : public ::testing::TestWithParam<CountCase> { };

TEST_P(WordCount, countsWords)
{
    EXPECT_EQ(count(GetParam().text), GetParam().words);
}

// Runs of spaces and a space at the end add no word, and a tab, a line break and a no-break space
// each divide: "a", "b", "c", "d" make 4. A mark standing alone counts, so "Hello, world !" has 3.
// Han and kana are split without spaces; in the mixed row the two Han characters give 2 and the
// Latin words 2 more.
INSTANTIATE_TEST_SUITE_P(Cases, WordCount,
    ::testing::Values(CountCase { "two_latin_words", QStringLiteral("two  words "), 2 },
        CountCase { "empty", QString(), 0 }, CountCase { "tabs_and_line_breaks", QStringLiteral("a\tb\nc\u00A0d"), 4 },
        CountCase { "punctuation_is_part_of_a_word", QStringLiteral("Hello, world !"), 3 },
        CountCase { "chinese_by_tokenizer", QStringLiteral("我们今天去北京"), 4 },
        CountCase { "kana_by_tokenizer", QStringLiteral("これはペンです"), 4 },
        CountCase { "mixed_chinese_and_latin", QStringLiteral("我爱 Veltrin app"), 4 }),
    [](const auto& info) { return std::string(info.param.name); });

struct WidthCase {
    const char* name;
    QString text;
    QString expected;
};

class FullWidth : public ::testing::TestWithParam<WidthCase> { };

TEST_P(FullWidth, givesChinesePunctuationItsFullWidth)
{
    EXPECT_EQ(Language::fullWidth(GetParam().text), GetParam().expected);
}

// A converted mark also swallows the space after it, and spaces go after a Chinese full stop even
// before Latin text. Text with kana stays as it is although it holds Han characters too, and a tab
// between Han characters is kept.
INSTANTIATE_TEST_SUITE_P(Cases, FullWidth,
    ::testing::Values(WidthCase { "comma_and_space", QStringLiteral("你好, 世界"), QStringLiteral("你好，世界") },
        WidthCase { "every_mark", QStringLiteral("好? 好! 好: 好; 好"), QStringLiteral("好？好！好：好；好") },
        WidthCase { "spaces_between_han", QStringLiteral("中 文"), QStringLiteral("中文") },
        WidthCase { "spaces_after_full_stop", QStringLiteral("好。  Next"), QStringLiteral("好。Next") },
        WidthCase { "kana_unchanged", QStringLiteral("天気がいい, 今日"), QStringLiteral("天気がいい, 今日") },
        WidthCase { "latin_comma_stays", QStringLiteral("a, b"), QStringLiteral("a, b") },
        WidthCase { "tabs_are_not_spaces", QStringLiteral("中\t文"), QStringLiteral("中\t文") }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin
