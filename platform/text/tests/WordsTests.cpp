/*
 * Pins down how text is split into words and graphemes, how it is cut to a number of graphemes,
 * and what counts as a letter. Tables of named cases feed the parameterized tests, and single
 * tests cover lone surrogates, limits and long text. Word ranges are turned back into strings for
 * comparison, while grapheme ranges are compared by position.
 */
#include "platform/text/Words.hpp"

#include "platform/text/tests/Printers.hpp"

#include <QStringList>

#include <gtest/gtest.h>

namespace veltrin::platform::text {
namespace {

// Cuts each range out of the text, so a failure shows readable words instead of offsets. Starts
// and lengths are in UTF-16 units, as QString::mid takes them.
QStringList piecesOf(const QString& text, const QList<TextRange>& ranges)
{
    QStringList pieces;
    for (const auto& range : ranges)
        pieces.append(text.mid(range.start, range.length));
    return pieces;
}

struct WordsCase {
    // Doubles as the test's name suffix, so it must be unique within the suite and use letters,
    // digits and underscores only.
    const char* name;
    QString text;
    QStringList words;

    // GoogleTest finds this through argument-dependent lookup and prints the name in place of the
    // object's raw bytes.
    friend void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }
};

class Words : public ::testing::TestWithParam<WordsCase> { };

TEST_P(Words, areTheLetterNumberIdeographAndKanaTokens)
{
    const auto& c = GetParam();
    EXPECT_EQ(piecesOf(c.text, words(c.text)), c.words);
}

// Apostrophes and decimal points inside a token do not split it, so "don't" and "3.5" stay whole.
// Chinese and Japanese have no spaces to split at, so their expected pieces depend on the break
// rules' dictionary. Punctuation and emoji yield no piece at all.
INSTANTIATE_TEST_SUITE_P(Texts, Words,
    ::testing::Values(WordsCase { "latin_with_punctuation", QStringLiteral("Hello, world! It's 3.5 km — don't."),
                          { QStringLiteral("Hello"), QStringLiteral("world"), QStringLiteral("It's"),
                              QStringLiteral("3.5"), QStringLiteral("km"), QStringLiteral("don't") } },
        WordsCase { "chinese_without_spaces", QStringLiteral("我们今天去公园散步"),
            { QStringLiteral("我们"), QStringLiteral("今天"), QStringLiteral("去"), QStringLiteral("公园"),
                QStringLiteral("散步") } },
        WordsCase { "japanese_with_kana", QStringLiteral("今日はいい天気ですね。カタカナもあります"),
            { QStringLiteral("今日"), QStringLiteral("は"), QStringLiteral("いい"), QStringLiteral("天気"),
                QStringLiteral("です"), QStringLiteral("ね"), QStringLiteral("カタカナ"), QStringLiteral("も"),
                QStringLiteral("あり"), QStringLiteral("ます") } },
        WordsCase { "emoji_are_not_words", QStringLiteral("Hi 👋 there 👨‍👩‍👧 ok🇩🇪"),
            { QStringLiteral("Hi"), QStringLiteral("there"), QStringLiteral("ok") } },
        WordsCase { "punctuation_only", QStringLiteral("… !? — «»"), {} }, WordsCase { "empty", QString(), {} }),
    [](const auto& info) { return std::string(info.param.name); });

struct GraphemesCase {
    const char* name;
    QString text;
    QList<qsizetype> lengths; // of the graphemes, in UTF-16 code units

    friend void PrintTo(const GraphemesCase& c, std::ostream* out) { *out << c.name; }
};

class Graphemes : public ::testing::TestWithParam<GraphemesCase> { };

TEST_P(Graphemes, coverTheTextOneUserPerceivedCharacterAtATime)
{
    const auto& c = GetParam();
    // Lays the lengths end to end: { 4, 1 } becomes a range of 4 at 0 and a range of 1 at 4.
    // Comparing whole lists thus also catches gaps and overlaps.
    QList<TextRange> expected;
    qsizetype start = 0;
    for (const qsizetype length : c.lengths) {
        expected.append(TextRange { start, length });
        start += length;
    }
    EXPECT_EQ(graphemes(c.text), expected);
}

// Lengths count code units, not characters. A flag is two regional indicators of 2 units each, so
// 4. The family is three emoji of 2 units and two joiners of 1, so 8. A carriage return with its
// line feed is one grapheme of 2, and each lone surrogate stands alone as 1.
INSTANTIATE_TEST_SUITE_P(Texts, Graphemes,
    ::testing::Values(GraphemesCase { "flags", QStringLiteral("🇩🇪🇫🇷"), { 4, 4 } },
        GraphemesCase { "family_emoji", QStringLiteral("👨‍👩‍👧"), { 8 } },
        GraphemesCase { "skin_tone", QStringLiteral("👍🏽!"), { 4, 1 } },
        GraphemesCase { "combining_mark", QStringLiteral("e\u0301x"), { 2, 1 } },
        GraphemesCase { "hangul_jamo", QStringLiteral("\u1112\u1161\u11AB"), { 3 } },
        GraphemesCase { "carriage_return_line_feed", QStringLiteral("a\r\nb"), { 1, 2, 1 } },
        GraphemesCase { "lone_surrogates", QStringLiteral("a") + QChar(0xDC00) + QChar(0xD800), { 1, 1, 1 } },
        GraphemesCase { "empty", QString(), {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Words, loneSurrogatesNeitherStopNorJoinTheWalk)
{
    // The unpaired high surrogate sits at index 2 of 6 units, directly after a word and before a
    // space.
    const QString text = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral(" cd");
    const auto ranges = words(text);
    // Asserted, not just expected, because last() below needs a list that is not empty.
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(piecesOf(text, ranges).last(), QStringLiteral("cd"));
    for (const auto& range : ranges)
        EXPECT_LE(range.end(), text.size());
}

TEST(FirstGraphemes, keepsWholeUserPerceivedCharacters)
{
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString accented = QStringLiteral("e\u0301");
    // The limit of 2 keeps 8 + 2 = 10 code units here, so a cut by units would split the family.
    EXPECT_EQ(firstGraphemes(family + accented + QStringLiteral("x"), 2), family + accented);
    EXPECT_EQ(firstGraphemes(QStringLiteral("a\r\nb"), 2), QStringLiteral("a\r\n"));
    // A limit beyond the text's length returns the whole text; zero, or an empty text, gives an
    // empty string.
    EXPECT_EQ(firstGraphemes(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(firstGraphemes(accented + accented, 3), accented + accented);
    EXPECT_EQ(firstGraphemes(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(firstGraphemes(QString(), 3), QString());
}

TEST(FirstGraphemes, countsGraphemesNotCodeUnits)
{
    QString text;
    // Even steps add a letter with a combining mark, 2 units, and odd steps a flag, 4 units. The
    // letters between keep neighbouring flags from running together.
    for (int i = 0; i < 20000; ++i)
        text += i % 2 ? QStringLiteral("🇩🇪") : QStringLiteral("a\u0308");
    const QString kept = firstGraphemes(text, 16000);
    EXPECT_EQ(graphemes(kept).size(), 16000);
    // The first 16000 graphemes are 8000 of each kind, 48000 units in all.
    EXPECT_EQ(kept.size(), 8000 * 4 + 8000 * 2);
    EXPECT_TRUE(text.startsWith(kept));
}

struct LetterCase {
    const char* name;
    QString grapheme;
    bool letter;

    friend void PrintTo(const LetterCase& c, std::ostream* out) { *out << c.name; }
};

class IsLetter : public ::testing::TestWithParam<LetterCase> { };

// Later marks do not matter: "e" with a combining accent is judged by its "e".
TEST_P(IsLetter, looksAtTheFirstScalarsCategory)
{
    EXPECT_EQ(isLetter(GetParam().grapheme), GetParam().letter);
}

// The astral letter takes a surrogate pair, so it passes only if both units are read as one code
// point. A surrogate on its own is not a letter, nor is an empty string.
INSTANTIATE_TEST_SUITE_P(Graphemes, IsLetter,
    ::testing::Values(LetterCase { "latin", QStringLiteral("I"), true },
        LetterCase { "combined_accent", QStringLiteral("e\u0301"), true },
        LetterCase { "cyrillic", QStringLiteral("ж"), true }, LetterCase { "han", QStringLiteral("公"), true },
        LetterCase { "astral_letter", QStringLiteral("𝐀"), true }, LetterCase { "digit", QStringLiteral("3"), false },
        LetterCase { "comma", QStringLiteral(","), false }, LetterCase { "emoji", QStringLiteral("👍🏽"), false },
        LetterCase { "lone_surrogate", QString(QChar(0xD800)), false }, LetterCase { "empty", QString(), false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin::platform::text
