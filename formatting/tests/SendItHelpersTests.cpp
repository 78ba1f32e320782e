#include "formatting/SendIt.hpp"

#include "platform/text/Scalars.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

namespace text = platform::text;

TEST(SendItPlain, decomposesDropsMarksAndFoldsCase)
{
    EXPECT_EQ(SendIt::plain(QStringLiteral("Ça Va")), QStringLiteral("ca va"));
    EXPECT_EQ(SendIt::plain(QStringLiteral("ＳＥＮＤ ﬁ Straße")), QStringLiteral("send fi strasse"));
    EXPECT_EQ(SendIt::plain(QStringLiteral("Cafe\u0301")), QStringLiteral("cafe"));
    EXPECT_EQ(SendIt::plain(QString()), QString());
}

TEST(SendItWords, areRunsOfLettersNumbersAndLowMarks)
{
    EXPECT_EQ(SendIt::words(QStringLiteral("Don't send-it, 2 times!")),
        (QStringList { QStringLiteral("Don"), QStringLiteral("t"), QStringLiteral("send"), QStringLiteral("it"),
            QStringLiteral("2"), QStringLiteral("times") }));
    EXPECT_EQ(SendIt::words(QStringLiteral("don’t")), (QStringList { QStringLiteral("don"), QStringLiteral("t") }));
    // A combining mark below U+3000 belongs to its word; the kana voicing mark U+3099 splits.
    EXPECT_EQ(SendIt::words(QStringLiteral("cafe\u0301 か\u3099な")),
        (QStringList { QStringLiteral("cafe\u0301"), QStringLiteral("か"), QStringLiteral("な") }));
    EXPECT_EQ(SendIt::words(QStringLiteral(" ,. ")), QStringList());
}

TEST(SendItFold, foldsLettersBelowU3000ToOneScalar)
{
    EXPECT_EQ(SendIt::fold(QStringLiteral("ÉTÉ")), QStringLiteral("ete"));
    EXPECT_EQ(SendIt::fold(QStringLiteral("ﬁne")), QStringLiteral("ﬁne")); // the plain form of ﬁ is two scalars
    EXPECT_EQ(SendIt::fold(QStringLiteral("Ａ送信")), QStringLiteral("Ａ送信")); // from U+3000 on, nothing changes
    EXPECT_EQ(SendIt::fold(QStringLiteral("Send IT, 42!")), QStringLiteral("send it, 42!"));
    EXPECT_EQ(SendIt::fold(QStringLiteral("e\u0301")), QStringLiteral("e\u0301")); // marks are not letters
}

// Every letter below U+3000: fold keeps the scalar count and the UTF-16
// length, and gives the plain form exactly when that is one scalar.
TEST(SendItFold, keepsTheLengthOfEveryLetterBelowU3000)
{
    int letters = 0;
    QString all;
    QString reference;
    for (char32_t c = 0; c < 0x3000; ++c) {
        if (!text::isLetter(text::generalCategory(c)))
            continue;
        ++letters;
        const QString one = QString::fromUcs4(&c, 1);
        const QString simple = SendIt::plain(one);
        const bool oneScalar = simple.toUcs4().size() == 1;
        const QString expected = oneScalar ? simple : one;
        const QString folded = SendIt::fold(one);
        ASSERT_EQ(folded, expected) << "U+" << std::hex << uint32_t(c);
        ASSERT_EQ(folded.size(), one.size()) << "U+" << std::hex << uint32_t(c);
        ASSERT_EQ(folded.toUcs4().size(), 1) << "U+" << std::hex << uint32_t(c);
        all.append(one);
        reference.append(expected);
    }
    EXPECT_GT(letters, 5000);
    EXPECT_EQ(SendIt::fold(all), reference);
}

} // namespace
} // namespace veltrin
