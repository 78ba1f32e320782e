/*
 * Checks the numbers the notch is built from: the offer's texts, their measured widths, and the
 * edges, radii and button frames derived from both. Text is measured first, those widths settle
 * how wide the chin is, and the edges then follow from the notch size and how far each animation
 * has run. Expected widths are taken from the same fonts at run time, so the tests hold on
 * machines with different fonts, while the purely geometric values are written out as numbers.
 */
#include "overlay/light/NotchLayout.hpp"
#include "overlay/light/NotchMeasure.hpp"
#include "overlay/light/NotchOfferContent.hpp"

#include <QFontMetricsF>

#include <gmock/gmock.h>

#include <cmath>

using namespace veltrin;

namespace {

DictationCompletion::Badge badge()
{
    // One fixed badge, so the layout and the line width compared with it are measured from the
    // same text.
    return { QStringLiteral("🔥"), QStringLiteral("On a roll"), QStringLiteral("Seven days in a row"), 10 };
}

// ---- Offer texts

TEST(NotchOfferContent, updateJoinsTheVersionWithoutFurtherSpaces)
{
    const auto content = NotchOfferContent::update(QStringLiteral("2.4.1"));
    EXPECT_EQ(content.heading, QStringLiteral("NEW VERSION"));
    EXPECT_EQ(content.title, QStringLiteral("Version 2.4.1 is ready"));
    EXPECT_EQ(content.button, QStringLiteral("Update"));
    EXPECT_EQ(content.action, NotchOfferContent::Action::update);
    EXPECT_EQ(content.label, QStringLiteral("Update Veltrin"));
    EXPECT_EQ(content.help, QStringLiteral("Install version 2.4.1 and open it again"));
    const auto personal = NotchOfferContent::personalModel();
    EXPECT_EQ(personal.title, QStringLiteral("Your own model is ready"));
    EXPECT_EQ(personal.action, NotchOfferContent::Action::tryPersonalModel);
    EXPECT_NE(personal, content);
}

// ---- Derived values and geometry

TEST(NotchLayout, derivedValuesOfANotch32High)
{
    const NotchLayout layout(QSizeF(200, 32), QString());
    EXPECT_EQ(layout.activity(), 26);
    EXPECT_EQ(layout.radius(), 16);
    EXPECT_EQ(layout.restingRadius(), 11);
    EXPECT_EQ(layout.rightActivity(), 5);
    // 280 points on each side and 68 below. The side holds the radius and the widest label, 16 +
    // 240 = 256, with 24 to spare.
    EXPECT_EQ(layout.canvas(), QSizeF(200 + 560, 100));
    EXPECT_EQ(layout.rightCompleted(), layout.rightActivity()); // no text
    // A default QSizeF is invalid, with both sides -1, and not zero. Without text the completed
    // edge must therefore fall back to the activity edge and not add this width.
    EXPECT_EQ(layout.labelSize, QSizeF());
}

TEST(NotchLayout, theDrawnNotchOfAScreenWithoutAHousing)
{
    const NotchLayout layout(QSizeF(185, 24), QString());
    EXPECT_EQ(layout.canvas(), QSizeF(737, 92));
    EXPECT_EQ(layout.left(0), 276);
    EXPECT_EQ(layout.right(0, 0, 0), 461);
    // Ends at 461 + 19.5 = 480.5, which is also the right edge of the locked notch below, so the
    // button covers the whole strip that opens.
    EXPECT_EQ(layout.cancelButton(), QRectF(461, 0, 19.5, 29));
    EXPECT_EQ(layout.offerButton(), QRectF()); // no offer
    // Grown, locked and completed edges.
    EXPECT_EQ(layout.left(1), 276 - 19.5);
    EXPECT_EQ(layout.right(1, 0, 0), 461 + layout.rightActivity());
    // The arguments are expansion, completion and lock, in that order; the lock opens the right
    // side as far as the left one grows.
    EXPECT_EQ(layout.right(1, 0, 1), 461 + 19.5);
    EXPECT_EQ(layout.bottomRadius(0, 0), 11);
    EXPECT_EQ(layout.bottomRadius(1, 0), 12);
    EXPECT_EQ(layout.bottomRadius(1, 1), 16);
}

TEST(NotchLayout, aLabelWiderThanTheLimitIsFramedToIt)
{
    NotchLayout layout(QSizeF(185, 24), QStringLiteral("Copied"));
    EXPECT_GT(layout.labelSize.width(), 0);
    // The field keeps the full measured width. The 240 limit is applied in labelWidth(), so code
    // that places the label must use that method and not the field.
    EXPECT_EQ(layout.labelSize.width(), QFontMetricsF(NotchMeasure::labelFont()).horizontalAdvance(u"Copied"_qs));
    layout.labelSize.setWidth(300);
    EXPECT_EQ(layout.labelWidth(), 240);
    EXPECT_EQ(layout.rightCompleted(), layout.radius() + 240);
    EXPECT_EQ(layout.right(1, 1, 0), 461 + 12 + 240);
}

TEST(NotchLayout, theOfferButtonSitsAtTheRightEndOfTheCentredLines)
{
    const auto content = NotchOfferContent::update(QStringLiteral("2.4.1"));
    const NotchLayout layout(QSizeF(185, 24), QString(), std::nullopt, content);
    const double b = NotchMeasure::offerButton(content);
    const double w = NotchMeasure::offerWidth(content);
    // The lines are centred on 737 / 2 = 368.5, so they end at 368.5 + w / 2 and the button starts
    // its own width before that. The chin adds 36 to w, which leaves 18 points on either side.
    EXPECT_EQ(layout.offerButton(), QRectF(737 / 2.0 + w / 2 - b, 28, b, 36));
    EXPECT_EQ(layout.chinWidth, std::max(185.0, w + 36));
}

// ---- Measures of the chin

TEST(NotchMeasure, aNarrowButtonTextStillGetsA48PointButton)
{
    auto content = NotchOfferContent::personalModel();
    content.button = QStringLiteral("i");
    // Text plus 24 points of padding would be narrower than 48 here, so the minimum decides; the
    // longer text below gets past it.
    EXPECT_EQ(NotchMeasure::offerButton(content), 48);
    content.button = QStringLiteral("Install the new version now");
    const double text = QFontMetricsF(NotchMeasure::offerFont()).horizontalAdvance(content.button);
    EXPECT_EQ(NotchMeasure::offerButton(content), std::ceil(text) + 24);
}

TEST(NotchMeasure, theRowIsTheWiderOfTitleAndKernedHeadingPlusTheButton)
{
    const QFontMetricsF offer(NotchMeasure::offerFont());
    auto content = NotchOfferContent::personalModel();
    // A title wider than its heading: the title's own width counts.
    content.title = QStringLiteral("A title much wider than its heading");
    content.heading = QStringLiteral("HI");
    // Rounded up once, over the sum of text, 14 point gap and button; rounding the text on its own
    // could give a different width.
    EXPECT_EQ(NotchMeasure::offerWidth(content),
        std::ceil(offer.horizontalAdvance(content.title) + 14 + NotchMeasure::offerButton(content)));
    // A heading wider than its title: the heading is measured with its kerning.
    content.title = QStringLiteral("Hi");
    content.heading = QStringLiteral("A LONG HEADING");
    // A copy of the heading font without letter spacing gives the plain width to add the spacing
    // to. For the 14 characters, 1.25 instead of 1.26 makes a difference of 0.14, just inside the
    // tolerance of 0.154.
    QFont unkerned = NotchMeasure::headingFont();
    unkerned.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const double plain = QFontMetricsF(unkerned).horizontalAdvance(content.heading);
    // Qt keeps letter spacing in 64ths of a pixel: 1.26 becomes 1.25.
    EXPECT_NEAR(NotchMeasure::headingWidth(content.heading), plain + 1.26 * content.heading.size(),
        0.011 * content.heading.size());
    EXPECT_EQ(NotchMeasure::offerWidth(content),
        std::ceil(NotchMeasure::headingWidth(content.heading) + 14 + NotchMeasure::offerButton(content)));
}

TEST(NotchMeasure, aBadgeWinsOverAnOfferAndANarrowChinKeepsTheNotchWidth)
{
    const auto offer = NotchOfferContent::update(QStringLiteral("2.4.1"));
    const NotchLayout both(QSizeF(185, 24), QString(), badge(), offer);
    const double line = NotchMeasure::badgeLineWidth(badge());
    const double content
        = std::ceil(std::max(NotchMeasure::headingWidth(QStringLiteral("ACHIEVEMENT UNLOCKED")), line));
    EXPECT_EQ(both.chinWidth, std::max(185.0, content + 36));
    // Guards the check above: if both widths had fallen back to the notch's 185, it could not tell
    // a badge from an offer.
    EXPECT_NE(both.chinWidth, NotchLayout(QSizeF(185, 24), QString(), std::nullopt, offer).chinWidth);

    auto tiny = NotchOfferContent::personalModel();
    tiny.heading = tiny.title = tiny.button = QString();
    EXPECT_EQ(NotchLayout(QSizeF(600, 24), QString(), std::nullopt, tiny).chinWidth, 600); // 48 + 14 + 36 < 600
    EXPECT_EQ(NotchLayout(QSizeF(185, 24), QString()).chinWidth, 185);
}

TEST(NotchLayout, layoutsCompareEveryField)
{
    const NotchLayout a(QSizeF(185, 24), QStringLiteral("Copied"));
    EXPECT_EQ(a, NotchLayout(QSizeF(185, 24), QStringLiteral("Copied")));
    // Unlike the key of the marks image, which ignores the badge, comparing layouts has to notice
    // it, since it changes what the chin shows.
    EXPECT_NE(a, NotchLayout(QSizeF(185, 24), QStringLiteral("Copied"), badge()));
    EXPECT_NE(a, NotchLayout(QSizeF(186, 24), QStringLiteral("Copied")));
}

} // namespace
