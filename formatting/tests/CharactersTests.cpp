/*
 * Checks the splitting of text into characters and words, taking the platform's grapheme ranges as
 * the reference for characters.
 */
#include "formatting/Characters.hpp"

#include "platform/text/Words.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// The pieces are views, so `text` must outlive the list.
QList<QStringView> graphemesOf(const QString& text)
{
    QList<QStringView> pieces;
    for (const auto& range : platform::text::graphemes(text))
        pieces.append(QStringView(text).sliced(range.start, range.length));
    return pieces;
}

// Text below U+0300 skips the break iterator; it must cut where ICU cuts.
TEST(Characters, belowU0300AreTheGraphemesOfTheBreakRules)
{
    QString text;
    for (char16_t c = 1; c < 0x0300; ++c) {
        text.append(QChar(c));
        // Puts a CR LF pair after every character, CR and LF themselves included, to test each one
        // beside a cluster of two.
        text.append(QStringLiteral("\r\n"));
    }
    text.append(QStringLiteral("\n\r©\u00AE"));
    EXPECT_EQ(characters::of(text), graphemesOf(text));
}

TEST(Characters, ofOtherTextAreItsGraphemes)
{
    const QString text = QStringLiteral("Cafe\u0301 👍🏽 🇩🇪 한국어 \r\n");
    EXPECT_EQ(characters::of(text), graphemesOf(text));
    // The accent joins its letter, so index 3 holds two code units.
    EXPECT_EQ(characters::of(text)[3], QStringView(u"e\u0301"));
}

TEST(Characters, wordsAreRunsBetweenWhiteSpace)
{
    const QString text = QStringLiteral("  one\u00A0two\n\nthree\u3000four\r\n");
    EXPECT_EQ(characters::words(text), (QList<QStringView> { u"one", u"two", u"three", u"four" }));
    EXPECT_TRUE(characters::words(QStringLiteral(" \t\n")).isEmpty());
}

} // namespace
} // namespace veltrin
