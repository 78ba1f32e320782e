/*
 * Checks how a table of numbered pieces becomes text. Each test builds a Pieces from key and text
 * pairs, or has Pieces::read take them from JSON, and then looks ids up singly or joins them
 * through the text helper. The tables hold deliberate near misses, such as keys that are almost
 * numbers, so a rule that is too loose or too strict changes a result.
 */
#include "speech/Pieces.hpp"

#include <gtest/gtest.h>

#include <vector>

using veltrin::Pieces;
using veltrin::PiecesError;

namespace {

// Taking the vector by value lets a test write its ids as a braced list.
QString text(const Pieces& pieces, std::vector<qint64> ids)
{
    return pieces.text(ids);
}

TEST(Pieces, sentencePiecesTurnTheirMarkIntoASpace)
{
    const Pieces pieces = Pieces::sentencePieces(
        { { QStringLiteral("5"), QStringLiteral("\u2581the") }, { QStringLiteral("6"), QStringLiteral("re") } });
    EXPECT_EQ(text(pieces, { 5 }), QStringLiteral(" the"));
    EXPECT_EQ(text(pieces, { 5, 6 }), QStringLiteral(" there"));
    EXPECT_TRUE(pieces.joinsSpaces());
}

TEST(Pieces, keepOnlyDecimalKeysOf64Bits)
{
    const Pieces pieces({ { QStringLiteral("+7"), QStringLiteral("seven") },
        { QStringLiteral("-2"), QStringLiteral("minus") }, { QStringLiteral("7a"), QStringLiteral("x") },
        { QStringLiteral(" 7"), QStringLiteral("x") }, { QString(), QStringLiteral("x") },
        { QStringLiteral("+"), QStringLiteral("x") }, { QStringLiteral("-"), QStringLiteral("x") },
        { QStringLiteral("9223372036854775807"), QStringLiteral("top") },
        { QStringLiteral("-9223372036854775808"), QStringLiteral("bottom") },
        { QStringLiteral("9223372036854775808"), QStringLiteral("x") },
        { QStringLiteral("-9223372036854775809"), QStringLiteral("x") },
        { QStringLiteral("\u0667"), QStringLiteral("x") } });
    // A lookup gives a pointer that is null for an id without a piece, so dereferencing it needs
    // the key to have been kept.
    EXPECT_EQ(*pieces[7], QStringLiteral("seven"));
    EXPECT_EQ(*pieces[-2], QStringLiteral("minus"));
    EXPECT_EQ(*pieces[std::numeric_limits<qint64>::max()], QStringLiteral("top"));
    EXPECT_EQ(*pieces[std::numeric_limits<qint64>::min()], QStringLiteral("bottom"));
    EXPECT_EQ(text(pieces, { 7, -2, 0, 7 }), QStringLiteral("sevenminusseven"));
    // The empty key, "+" and "-" must be rejected, not read as the number 0.
    EXPECT_EQ(pieces[0], nullptr);
}

TEST(Pieces, skipSpecialTokensOfThreeGraphemesOrMore)
{
    const Pieces pieces({ { QStringLiteral("1"), QStringLiteral("<unk>") },
        { QStringLiteral("2"), QStringLiteral("<>") }, { QStringLiteral("3"), QStringLiteral("<a") },
        { QStringLiteral("4"), QStringLiteral("<e\u0301>") }, { QStringLiteral("5"), QStringLiteral("<\u00e9>") },
        { QStringLiteral("6"), QStringLiteral("<\U0001F1EB\U0001F1F7>") } });
    EXPECT_EQ(pieces[1], nullptr);
    // "<>" is only two graphemes long, so it stays ordinary text despite its brackets.
    EXPECT_EQ(*pieces[2], QStringLiteral("<>"));
    EXPECT_EQ(*pieces[3], QStringLiteral("<a"));
    EXPECT_EQ(pieces[4], nullptr); // "e" and its combining accent are one grapheme
    EXPECT_EQ(pieces[5], nullptr);
    EXPECT_EQ(pieces[6], nullptr); // one flag: three graphemes in five UTF-16 units
}

TEST(Pieces, joinSpacesOnlyWhenTheyAskOrAMissingPieceStandsBetween)
{
    const Pieces::Pairs table
        = { { QStringLiteral("1"), QStringLiteral("x ") }, { QStringLiteral("2"), QStringLiteral(" y") } };
    const Pieces joining = Pieces::sentencePieces(table);
    const Pieces plain(table);
    EXPECT_EQ(text(joining, { 1, 2 }), QStringLiteral("x y"));
    EXPECT_EQ(text(plain, { 1, 2 }), QStringLiteral("x  y"));
    // Id 9 has no piece and adds no text, yet the space ending "x " and the one starting " y"
    // become one across it.
    EXPECT_EQ(text(plain, { 1, 9, 2 }), QStringLiteral("x y"));
    EXPECT_EQ(text(plain, { 2, 1 }), QStringLiteral(" yx ")); // untrimmed
    EXPECT_EQ(text(plain, {}), QString());
    EXPECT_EQ(text(plain, { 8, 9 }), QString());
}

TEST(Pieces, theFirstOfTwoEqualKeysWinsInDocumentOrder)
{
    // Document order decides here: sorted by key, "+10" would come before "10" and "02" before
    // "2", giving "second" and "c". If a later duplicate replaced an earlier one, id 10 would read
    // "third".
    const Pieces pieces(Pieces::read(R"({"10": "first", "2": "b", "+10": "second", "10": "third", "02": "c"})"));
    EXPECT_EQ(*pieces[10], QStringLiteral("first"));
    EXPECT_EQ(*pieces[2], QStringLiteral("b"));
}

TEST(Pieces, anUnreadableVocabularyIsAnError)
{
    // In turn: a root that is no object, a value that is no string, an object left open, and no
    // input at all.
    for (const QByteArray& json :
        { QByteArray("[\"a\"]"), QByteArray("{\"1\": 2}"), QByteArray("{\"1\": \"a\""), QByteArray() })
        EXPECT_THROW((void)Pieces::read(json), PiecesError) << json.toStdString();
}

} // namespace
