// The two card styles: their metrics as the cards use them, and equality
// and hashing over every field.

#include "achievements/CardStyle.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

TEST(CardStyle, holdsTheTwoCardSizes)
{
    EXPECT_EQ(CardStyle::large.spot, 146);
    EXPECT_EQ(CardStyle::large.bars, (std::array<double, 3> { 96, 130, 90 }));
    EXPECT_EQ(CardStyle::large.dash, 1.75);
    EXPECT_EQ(CardStyle::regular.emoji, 48);
    EXPECT_EQ(CardStyle::regular.title, 12.5);
    EXPECT_EQ(CardStyle::regular.fresh, 8.5);
    EXPECT_EQ(CardStyle::regular.inset, 11);
}

TEST(CardStyle, isEqualExactlyWhenEveryFieldIs)
{
    EXPECT_NE(CardStyle::large, CardStyle::regular);
    CardStyle copy = CardStyle::regular;
    EXPECT_EQ(copy, CardStyle::regular);
    EXPECT_EQ(qHash(copy), qHash(CardStyle::regular));
    copy.bars = { 64, 58, 84 }; // the same widths in another order
    EXPECT_NE(copy, CardStyle::regular);
    copy = CardStyle::regular;
    copy.dash = 1.75;
    EXPECT_NE(copy, CardStyle::regular);
    EXPECT_NE(qHash(CardStyle::large), qHash(CardStyle::regular));
}

} // namespace
} // namespace veltrin
