/*
 * Checks how an icon's picture becomes one colour sample and how ids are given palette tokens with
 * the help of such samples. The icons are built from single pixels, so the weights that decide a
 * sample can be worked out by hand. The assignment tests pass jade as the accent whose hue has to
 * stay out of play, and two of them work out the free tokens from the palette's own colours
 * instead of listing them.
 */
#include "insights/AppIconPalette.hpp"

#include <QImage>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Token = AppIconPalette::Token;
using Sample = AppIconPalette::Sample;

const QColor jade(0, 135, 90);

// A 24 × 24 icon, transparent but for the given pixels (premultiplied RGBA bytes).
struct Pixel {
    int r, g, b, a;
};
// Fills row by row from the top left: index 25 lands in row 1, column 1. At most 576 pixels fit,
// as one more would ask for row 24. Colour bytes are already multiplied by alpha, so none may
// exceed a.
QImage icon(const std::vector<Pixel>& pixels)
{
    QImage image(24, 24, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        uchar* at = image.scanLine(static_cast<int>(i / 24)) + (i % 24) * 4;
        at[0] = uchar(pixels[i].r);
        at[1] = uchar(pixels[i].g);
        at[2] = uchar(pixels[i].b);
        at[3] = uchar(pixels[i].a);
    }
    return image;
}

TEST(AppIconPalette, IconsWithoutAClearColourHaveNoSample)
{
    struct Case {
        const char* name;
        std::vector<Pixel> pixels;
    };
    // The translucent pixels undo to pure red, so it is their alpha, 190 of 255, that rules them
    // out; alpha 200 still counts in the next test. The last case weighs 1 + 254/255 ≈ 1.996.
    for (const Case& c : {
             Case { "transparent", {} },
             Case { "grey", std::vector<Pixel>(576, { 128, 128, 128, 255 }) },
             Case { "very dark", std::vector<Pixel>(576, { 50, 0, 0, 255 }) },
             Case { "weakly saturated", std::vector<Pixel>(576, { 255, 200, 200, 255 }) },
             Case { "translucent", std::vector<Pixel>(576, { 190, 0, 0, 190 }) },
             Case { "just under 2", { { 255, 0, 0, 255 }, { 254, 0, 0, 254 } } },
         })
        EXPECT_FALSE(AppIconPalette::sample(icon(c.pixels))) << c.name;
}

TEST(AppIconPalette, TheHeaviestHueBandGivesTheSample)
{
    // Two opaque pure red pixels weigh exactly 2, which is enough: the limit itself is included.
    const auto two = AppIconPalette::sample(icon({ { 255, 0, 0, 255 }, { 255, 0, 0, 255 } }));
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, Sample::of(1, 0, 0));

    // Equal weights in the red and the green bands: the lower bin wins.
    const auto tie = AppIconPalette::sample(
        icon({ { 0, 255, 0, 255 }, { 0, 255, 0, 255 }, { 255, 0, 0, 255 }, { 255, 0, 0, 255 } }));
    ASSERT_TRUE(tie);
    EXPECT_EQ(*tie, Sample::of(1, 0, 0));

    // Premultiplied pixels are undone; a hue just below a full turn is red's band.
    const auto mixed = AppIconPalette::sample(icon({ { 200, 0, 0, 200 }, { 255, 0, 8, 255 }, { 255, 0, 8, 255 } }));
    ASSERT_TRUE(mixed);
    // The weights are 200/255 ≈ 0.784, 1 and 1, so the mean blue is 0.0627 / 2.784 ≈ 0.0225 and
    // the hue 1 − 0.0225 / 6 ≈ 0.996.
    EXPECT_NEAR(mixed->hue, Sample::of(1, 0, (2 * 8 / 255.0) / (2 + 200 / 255.0)).hue, 1e-9);

    // A larger icon is reduced first.
    QImage big(96, 96, QImage::Format_RGBA8888_Premultiplied);
    big.fill(QColor(0, 0, 255));
    const auto blue = AppIconPalette::sample(big);
    ASSERT_TRUE(blue);
    EXPECT_NEAR(blue->hue, 2.0 / 3, 1e-9);
}

TEST(AppIconPalette, SamplesHueLuminanceAndOKLab)
{
    const Sample white = Sample::of(1, 1, 1);
    EXPECT_EQ(white.hue, 0);
    EXPECT_NEAR(white.luminance, 1, 1e-12);
    EXPECT_NEAR(white.lightness, 1, 1e-4);
    EXPECT_NEAR(white.a, 0, 1e-4);
    const Sample green = Sample::of(0, 1, 0);
    EXPECT_NEAR(green.hue, 1.0 / 3, 1e-12);
    EXPECT_NEAR(green.luminance, 0.7152, 1e-12);
    EXPECT_NEAR(green.lightness, 0.8664, 1e-3);
    // Hue is a circle of length 1, so from 0.95 to 0.05 it is 0.1 across the seam and not 0.9.
    EXPECT_NEAR(AppIconPalette::hueDistance(0.95, 0.05), 0.1, 1e-12);
    // A plain sum without a square root: the field that differs by 2 adds 4.
    EXPECT_EQ(Sample::of(0, 0, 0).distance(Sample { 0, 1, 1, 2, 0 }), 1 + 4 + 0.05);

    const auto coded = Sample::fromJson(green.toJson());
    ASSERT_TRUE(coded);
    EXPECT_EQ(*coded, green);
    QJsonObject missing = green.toJson();
    // One absent field refuses the whole sample instead of being filled with a default.
    missing.remove(QStringLiteral("luminance"));
    EXPECT_FALSE(Sample::fromJson(missing));
}

TEST(AppIconPalette, HashesWithFnv1a)
{
    EXPECT_EQ(AppIconPalette::stableHash(QStringLiteral("a")), 0xe40c292cu);
    EXPECT_EQ(AppIconPalette::stableHash(QString()), 2166136261u);
    EXPECT_EQ(AppIconPalette::token(QStringLiteral("blue")), Token::blue);
    EXPECT_FALSE(AppIconPalette::token(QStringLiteral("Blue")));
}

TEST(AppIconPalette, NeverGivesTheAccentsHueOrATokenTwice)
{
    QList<QString> ids;
    // Two digits keep text order the same as number order, so app12 comes last.
    for (int i = 0; i < 13; ++i)
        ids.append(QStringLiteral("app%1").arg(i, 2, 10, QLatin1Char('0')));
    const auto assigned = AppIconPalette::assign(ids, {}, jade);
    const double jadeHue = AppIconPalette::sample(jade).hue;
    QSet<Token> tokens;
    for (const Token token : assigned) {
        EXPECT_GE(AppIconPalette::hueDistance(AppIconPalette::sample(AppIconPalette::color(token)).hue, jadeHue), 0.05);
        tokens.insert(token);
    }
    EXPECT_FALSE(tokens.contains(Token::jade));
    EXPECT_EQ(tokens.size(), assigned.size());
    // Fewer free tokens than the 13 ids is the premise of the last checks: with 13 or more, no id
    // would have to go without.
    int free = 0;
    for (int t = 0; t < AppIconPalette::tokenCount; ++t) {
        const double hue = AppIconPalette::sample(AppIconPalette::color(Token(t))).hue;
        free += AppIconPalette::hueDistance(hue, jadeHue) >= 0.05 ? 1 : 0;
    }
    ASSERT_LT(free, 13);
    EXPECT_EQ(assigned.size(), free);
    // The last in pending order go without.
    EXPECT_FALSE(assigned.contains(QStringLiteral("app12")));
    EXPECT_TRUE(assigned.contains(QStringLiteral("app00")));
}

TEST(AppIconPalette, ServesSampledIdsFirstAndKeepsEarlierTokens)
{
    const QHash<QString, Sample> samples { { QStringLiteral("z.red"), Sample::of(1, 0.1, 0.1) },
        { QStringLiteral("y.blue"), Sample::of(0, 0.4, 1) } };
    // a.plain comes first in the list and by name, yet the ids with samples get their matching
    // colours. z.red is listed twice and yields one entry, hence the size of 3.
    const auto assigned = AppIconPalette::assign(
        { QStringLiteral("a.plain"), QStringLiteral("z.red"), QStringLiteral("y.blue"), QStringLiteral("z.red") },
        samples, jade);
    EXPECT_EQ(assigned.value(QStringLiteral("z.red")), Token::red);
    EXPECT_EQ(assigned.value(QStringLiteral("y.blue")), Token::blue);
    ASSERT_TRUE(assigned.contains(QStringLiteral("a.plain")));
    EXPECT_EQ(assigned.size(), 3);

    // An earlier assignment stays, takes its token out of play, and ids it
    // names do not take part again.
    const AppIconPalette::Assignment earlier { { QStringLiteral("gone"), Token::red },
        { QStringLiteral("y.blue"), Token::pink } };
    const auto again
        = AppIconPalette::assign({ QStringLiteral("z.red"), QStringLiteral("y.blue") }, samples, jade, earlier);
    EXPECT_EQ(again.value(QStringLiteral("gone")), Token::red);
    EXPECT_EQ(again.value(QStringLiteral("y.blue")), Token::pink);
    // Red is held by an id that was not even asked for, so z.red has to take another token, though
    // it got red when that was free.
    EXPECT_NE(again.value(QStringLiteral("z.red")), Token::red);
    EXPECT_EQ(AppIconPalette::assign({}, samples, jade, earlier), earlier);

    // The same call gives the same answer.
    EXPECT_EQ(AppIconPalette::assign({ QStringLiteral("a.plain"), QStringLiteral("b.plain") }, {}, jade),
        AppIconPalette::assign({ QStringLiteral("b.plain"), QStringLiteral("a.plain") }, {}, jade));
}

TEST(AppIconPalette, AnIdWithoutSampleTakesTheLowestHashOfTheDarkFreeTokens)
{
    const QString id = QStringLiteral("org.gnome.TextEditor");
    const auto assigned = AppIconPalette::assign({ id }, {}, jade);
    // value() returns a default token for an absent id, which could match by chance, so presence
    // is checked first.
    ASSERT_TRUE(assigned.contains(id));
    // The naive rule: every free token dark enough to carry white, lowest hash.
    const double jadeHue = AppIconPalette::sample(jade).hue;
    std::optional<Token> expected;
    for (int t = 0; t < AppIconPalette::tokenCount; ++t) {
        const Sample s = AppIconPalette::sample(AppIconPalette::color(Token(t)));
        // 1.05 / (luminance + 0.05) is the WCAG contrast with white. A token of luminance 0.5
        // gives 1.91 and is passed over; 2.2 allows a luminance up to about 0.427.
        if (AppIconPalette::hueDistance(s.hue, jadeHue) < 0.05 || 1.05 / (s.luminance + 0.05) < 2.2)
            continue;
        const auto hash = [&](Token token) {
            return AppIconPalette::stableHash(id + QLatin1Char(':') + AppIconPalette::rawValue(token));
        };
        // The strict < keeps the earlier token if two hashes are equal.
        if (!expected || hash(Token(t)) < hash(*expected))
            expected = Token(t);
    }
    EXPECT_EQ(assigned.value(id), expected);
}

} // namespace
} // namespace veltrin
