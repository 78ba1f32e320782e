// The reveal's colours: which accent gives grey or red mistakes, and the
// ceilings of the light appearance's text and end colours.

#include "personal/reveal/Ink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace veltrin;

namespace {

// The pink flag travels apart from the colour, because Ink::make is told it and does not judge the
// accent.
struct AccentCase {
    const char* name;
    quint32 accent;
    bool pink;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of its
// bytes.
void PrintTo(const AccentCase& c, std::ostream* os)
{
    *os << c.name;
}

class InkOfAccent : public ::testing::TestWithParam<AccentCase> { };

// Mistakes are red, or grey beside a pink accent; the wink colour is mixed from that same choice,
// so it follows the flag too.
TEST_P(InkOfAccent, marksMistakesGreyBesidePinkAndRedOtherwise)
{
    const QColor accent = srgb(GetParam().accent);
    const Ink dark = Ink::make(accent, GetParam().pink, true);
    const Ink light = Ink::make(accent, GetParam().pink, false);
    EXPECT_EQ(dark.wrong, srgb(GetParam().pink ? 0x98989D : 0xFF6B61));
    EXPECT_EQ(light.wrong, srgb(GetParam().pink ? 0x6E6E73 : 0xD0453B));
    EXPECT_EQ(dark.wink, SceneTokens::mix(dark.wrong, dark.scene.gray, 0.38));
    EXPECT_EQ(light.wink, SceneTokens::mix(light.wrong, light.scene.gray, 0.5));
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(dark.scene, SceneTokens::make(accent, true));
    EXPECT_EQ(light.scene, SceneTokens::make(accent, false));
}

TEST_P(InkOfAccent, darkTextAndEndAreTheScenesAccentShades)
{
    const Ink dark = Ink::make(srgb(GetParam().accent), GetParam().pink, true);
    EXPECT_EQ(dark.text, dark.scene.accentInk);
    EXPECT_EQ(dark.end, dark.scene.accent2);
}

TEST_P(InkOfAccent, lightTextAndEndStayDarkEnoughToRead)
{
    const Ink light = Ink::make(srgb(GetParam().accent), GetParam().pink, false);
    // The capped colour keeps its chroma; where that lies outside sRGB the
    // channels are clipped, which moves the lightness by about 0.01.
    EXPECT_LE(OKLab(light.text).l, Ink::lightTextCeiling + 0.015);
    EXPECT_LE(OKLab(light.end).l, Ink::lightEndCeiling + 0.015);
    const OKLab::Lch accent = OKLab(light.scene.accent).lch();
    const OKLab::Lch text = OKLab(light.text).lch();
    // For a lighter accent the upper bound above is the check on lightness.
    if (accent.l <= Ink::lightTextCeiling) {
        EXPECT_NEAR(text.l, accent.l, 0.005) << "a dark enough accent keeps its lightness";
    }
    const OKLab::Lch ink = OKLab(light.scene.accentInk).lch();
    const OKLab::Lch end = OKLab(light.end).lch();
    // A nearly grey colour has hardly any hue, so its angle would be noise.
    if (ink.c > 0.05) {
        double turn = end.h - ink.h;
        // Brings the difference into -180 to 180: from hue 350 to 6 it is -344, and adding 360
        // gives 16.
        turn -= 360 * std::round(turn / 360);
        EXPECT_NEAR(turn, 16, 2) << "the end colour turns 16 degrees in hue";
    }
}

// These names become part of the test names, which take no spaces, hence deepPurple in one word.
INSTANTIATE_TEST_SUITE_P(Reveal, InkOfAccent,
    ::testing::Values(AccentCase { "pink", 0xFF2D55, true }, AccentCase { "blue", 0x007AFF, false },
        AccentCase { "yellow", 0xFFCC00, false }, AccentCase { "jade", 0x00A884, false },
        AccentCase { "deepPurple", 0x3A1078, false }, AccentCase { "white", 0xFFFFFF, false }),
    [](const ::testing::TestParamInfo<AccentCase>& info) { return std::string(info.param.name); });

// The flag wins over the colour both ways: the pink accent without it gets red, the blue one with
// it gets grey.
TEST(Ink, aPinkColourOnlyCountsAsPinkWhenTheAccentIsPink)
{
    const QColor pinkish = srgb(0xFF2D55);
    EXPECT_EQ(Ink::make(pinkish, false, true).wrong, srgb(0xFF6B61));
    EXPECT_EQ(Ink::make(srgb(0x007AFF), true, false).wrong, srgb(0x6E6E73));
}

} // namespace
