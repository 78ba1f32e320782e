// The board's lettering: the faces' kerning, the cache keys of a card's
// number strip, the mark at its inset, scales, the subtitle cut to two
// lines, zero widths, and the cache holding one width per card.

#include "achievements/Lettering.hpp"

#include "platform/ui/NamedColors.hpp"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace veltrin {
namespace {

using Face = Lettering::Face;

// The scale of 2 is why the pixel positions in the tests below are twice the sizes in points.
const Palette light { false, QColor(0x0a, 0x84, 0xff), 2 };

Achievement achievement(int number, bool isNew, QString subtitle = QStringLiteral("Dictate your first take"))
{
    return Achievement(number, QStringLiteral("🐣"), QStringLiteral("First words"), std::move(subtitle), false, isNew);
}

// The first and last columns with any ink, or (-1, -1).
std::pair<int, int> inkedColumns(const QImage& image)
{
    // Scans from left to right: `first` is set once, while `last` moves on with every inked
    // column.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The threshold leaves out the faint fringe of smoothed edges, which would make the
            // text look wider than it is.
            if (qAlpha(image.pixel(x, y)) > 40) {
                if (first < 0)
                    first = x;
                last = x;
                // One inked pixel is enough to count the column.
                break;
            }
        }
    }
    return { first, last };
}

TEST(Lettering, kernsTheNumberAndTheMarkOnly)
{
    struct Case {
        Face face;
        double kern;
    };
    // The kern is checked twice: as the face states it and as the font applies it. Because of the
    // rounding to 64ths, 0.4 cannot be kept exactly: 0.4 × 64 = 25.6 is no whole number, hence the
    // tolerance.
    for (const Case& c : { Case { Face::number(9), 0.4 }, Case { Face::fresh(8.5), 1.1 }, Case { Face::title(12.5), 0 },
             Case { Face::subtitle(10.5), 0 }, Case { Face::count(), 0 } }) {
        EXPECT_EQ(c.face.kern(), c.kern) << c.face.name().toStdString();
        // QFont keeps spacing in 64ths of a point.
        EXPECT_NEAR(c.face.font().letterSpacing(), c.kern, 1.0 / 64) << c.face.name().toStdString();
    }
    // Monospaced digits: "11" is as wide as "88", each advanced by the kern.
    const auto eleven = Lettering::line(QStringLiteral("11"), Face::number(20), Qt::black, 1, false);
    const auto eights = Lettering::line(QStringLiteral("88"), Face::number(20), Qt::black, 1, false);
    // Stops the test here if a bitmap is missing, since the next line reads through both
    // optionals.
    ASSERT_TRUE(eleven && eights);
    EXPECT_EQ(eleven->size, eights->size);
}

TEST(Lettering, drawsTheNumberAtTheLeftAndTheMarkAtTheRightInset)
{
    const CardStyle& style = CardStyle::regular;
    const auto plain = Lettering::head(achievement(7, false), style, 150, light);
    const auto fresh = Lettering::head(achievement(7, true), style, 150, light);
    ASSERT_TRUE(plain && fresh);
    // Copies of a `QImage` share their cache key, so different keys mean separately drawn bitmaps
    // and equal keys mean the same one was handed out again.
    EXPECT_NE(plain->image.cacheKey(), fresh->image.cacheKey());
    EXPECT_EQ(plain->size.width(), 150);
    EXPECT_EQ(plain->image.width(), 300);
    // The strip is as high as the taller of its two faces, rounded up to whole points, even when
    // there is no mark. Cards with and without one therefore line up.
    EXPECT_EQ(plain->size.height(), std::ceil(std::max(Face::number(9).spaceHeight(), Face::fresh(8.5).spaceHeight())));

    // "07" starts at the inset and stops well before the middle; no mark.
    const auto [first, last] = inkedColumns(plain->image);
    // The inset is doubled into pixels. The few pixels of allowance are for the blank space a
    // digit has at its own left side.
    EXPECT_GE(first, int(2 * style.inset));
    EXPECT_LE(first, int(2 * style.inset) + 4);
    EXPECT_LT(last, 150);
    // "NEW" ends at the right inset, in the accent colour.
    const auto [markFirst, markLast] = inkedColumns(fresh->image.copy(150, 0, 150, fresh->image.height()));
    EXPECT_LE(markLast + 150, 300 - int(2 * style.inset));
    EXPECT_GE(markLast + 150, 300 - int(2 * style.inset) - 6);
    bool accent = false;
    // Looks down the column two pixels inside the mark's right end, because the outermost one may
    // be only partly covered. An opaque pixel with little red and strong blue fits the accent,
    // whose red is 10 and blue 255.
    for (int y = 0; y < fresh->image.height() && !accent; ++y) {
        const QColor pixel = QColor::fromRgba(fresh->image.pixel(markLast + 150 - 2, y));
        accent = pixel.alpha() == 255 && pixel.blue() > 200 && pixel.red() < 40;
    }
    EXPECT_TRUE(accent);

    // Asked again: the bitmap drawn before.
    EXPECT_EQ(Lettering::head(achievement(7, true), style, 150, light)->image.cacheKey(), fresh->image.cacheKey());
}

TEST(Lettering, drawsAnotherScaleAtItsOwnPixelSize)
{
    // Scale and appearance both belong to the cache key: an equal request returns the same bitmap,
    // while changing either one draws another. The size in points is the same at each scale; only
    // the pixels double.
    const auto two = Lettering::line(QStringLiteral("5"), Face::count(), Qt::gray, 2, false);
    const auto again = Lettering::line(QStringLiteral("5"), Face::count(), Qt::gray, 2, false);
    const auto one = Lettering::line(QStringLiteral("5"), Face::count(), Qt::gray, 1, false);
    const auto dark = Lettering::line(QStringLiteral("5"), Face::count(), Qt::gray, 2, true);
    ASSERT_TRUE(two && again && one && dark);
    EXPECT_EQ(again->image.cacheKey(), two->image.cacheKey());
    EXPECT_NE(one->image.cacheKey(), two->image.cacheKey());
    EXPECT_NE(dark->image.cacheKey(), two->image.cacheKey());
    EXPECT_EQ(one->size, two->size);
    EXPECT_EQ(one->image.width() * 2, two->image.width());
    // Empty text gives no bitmap at all, so callers must check the result before using it.
    EXPECT_EQ(Lettering::line(QString(), Face::count(), Qt::gray, 2, false), std::nullopt);
}

TEST(Lettering, cutsASubtitleToTwoLinesAndGivesNoBitmapForNoWidth)
{
    const CardStyle& style = CardStyle::regular;
    // Everything above the subtitle: the title's line and the gap. The expected heights add one or
    // two subtitle lines to it and round up to whole points.
    const double top = TextLine(style.title, QFont::DemiBold).lineHeight + style.gap;
    const double line = Face::subtitle(style.subtitle).spaceHeight();
    // Too long for two lines at this width, so the height below shows that the rest was cut off.
    const QString threeLines = QStringLiteral("Keep dictating every single day of the week for a whole month long");
    const auto one = Lettering::words(achievement(1, false, QStringLiteral("Short")), style, 130, light);
    const auto cut = Lettering::words(achievement(2, false, threeLines), style, 130, light);
    ASSERT_TRUE(one && cut);
    EXPECT_EQ(one->size.height(), std::ceil(top + line));
    EXPECT_EQ(cut->size.height(), std::ceil(top + 2 * line));
    EXPECT_EQ(Lettering::words(achievement(3, false), style, 0, light), std::nullopt);
    EXPECT_EQ(Lettering::head(achievement(3, false), style, 0, light), std::nullopt);
}

TEST(Lettering, keepsOneWidthPerCardAndNeverDrawsAKeyTwice)
{
    const CardStyle& style = CardStyle::large;
    // A number no board card has, so what other tests drew does not count.
    const Achievement card = achievement(111, false);
    ASSERT_TRUE(Lettering::words(card, style, 160, light));
    // Counted after the first `words` call, so that card's entry is already included.
    const qsizetype before = Lettering::cached();
    // Asks for 39 widths, as a window being resized would. Each new width replaces the card's
    // earlier one, so the cache grows by one strip in all; keeping every width would add 77
    // entries.
    for (double width = 161; width < 200; ++width) {
        ASSERT_TRUE(Lettering::words(card, style, width, light));
        ASSERT_TRUE(Lettering::head(card, style, width, light));
    }
    EXPECT_EQ(Lettering::cached(), before + 1); // the strip's one width
    const qint64 shown = Lettering::words(card, style, 199, light)->image.cacheKey();
    // The last width asked for is the one kept, so asking for it again neither draws nor adds an
    // entry.
    EXPECT_EQ(Lettering::words(card, style, 199, light)->image.cacheKey(), shown);
    EXPECT_EQ(Lettering::cached(), before + 1);
    // Another card, style or palette keeps its own.
    ASSERT_TRUE(Lettering::words(card, CardStyle::regular, 199, light));
    ASSERT_TRUE(Lettering::words(card, style, 199, Palette(true, Qt::red, 2)));
    // One for the strip, one for the other style and one for the other palette.
    EXPECT_EQ(Lettering::cached(), before + 3);
}

TEST(Lettering, drawsCardTextsToLookAt)
{
    // Two halves of 340 × 180 pixels side by side, light on the left and dark on the right. The
    // image starts uninitialised, so each half is filled with its panel colour before anything is
    // drawn on it.
    QImage sheet(2 * 2 * 170, 2 * 90, QImage::Format_ARGB32_Premultiplied);
    for (const bool dark : { false, true }) {
        const Palette palette(dark, QColor(0x0a, 0x84, 0xff), 2);
        // Lives for one pass only: an image takes one active painter at a time, and the last must
        // have ended before the sheet is saved.
        QPainter painter(&sheet);
        const QRectF card(dark ? 340 : 0, 0, 340, 180);
        painter.fillRect(card, palette.panel);
        const Achievement rule(Achievement::rules()[6], false, true);
        const auto head = Lettering::head(rule, CardStyle::regular, 170, palette);
        const auto words = Lettering::words(rule, CardStyle::regular, 150, palette);
        ASSERT_TRUE(head && words);
        painter.drawImage(QRectF(card.topLeft() + QPointF(0, 20), head->size * 2), head->image);
        // Sizes are doubled because the bitmaps were drawn at scale 2, so they land pixel for
        // pixel. The 150-point words in a 170-point card leave 10 points, or 20 pixels, at each
        // side.
        painter.drawImage(QRectF(card.topLeft() + QPointF(20, 80), words->size * 2), words->image);
    }
    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    QDir().mkpath(folder);
    // The test checks only that the texts exist and the picture is saved; how they look is left to
    // whoever opens it.
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/lettering.png")));
}

TEST(TextLine, placesTheBarOverTheCapitals)
{
    const TextLine line(12.5, QFont::DemiBold);
    // The bar must have a visible height and lie wholly inside the line, with room above and
    // below.
    EXPECT_GT(line.barHeight, 2);
    EXPECT_GT(line.barTop, 0);
    EXPECT_LT(line.barTop + line.barHeight, line.lineHeight);
    EXPECT_GT(TextLine(15, QFont::DemiBold).lineHeight, line.lineHeight);
}

} // namespace
} // namespace veltrin
