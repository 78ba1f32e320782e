// Sticker art: the sizes that follow from the pixel sizes, the shadow's
// margin and blur, the drawn art of a real emoji (written to the test output
// to look at), and the cache's batches: empty, repeated, twice at once and
// after a failed drawing.

#include "achievements/Achievement.hpp"
#include "achievements/Stickers.hpp"
#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QMutex>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>

namespace veltrin {
namespace {

using testing::waitUntil;

QImage solid(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

StickerArt artOf(int stickerWidth, int glyphWidth)
{
    const QImage sticker = solid(stickerWidth, 100);
    return StickerArt(sticker, *StickerArt::shadow(sticker, 4), *StickerArt::shadow(solid(glyphWidth, 100), 2));
}

TEST(StickerArt, sizesItsShadeAndSilhouetteFromThePixelSizes)
{
    const StickerArt even = artOf(200, 200);
    EXPECT_EQ(even.shade().width(), 116);
    EXPECT_EQ(even.shade().height(), 66);
    EXPECT_DOUBLE_EQ(even.spread().width(), 232.0 / 200);
    EXPECT_EQ(even.silhouette().width(), 108);
    EXPECT_EQ(even.silhouetteFrame(76), QSizeF(108, 58));
    EXPECT_EQ(even.frame(76), QSizeF(100, 50));
    EXPECT_EQ(even.frame(38), QSizeF(50, 25));

    const StickerArt odd = artOf(201, 200);
    EXPECT_EQ(odd.shade().width(), 117);
    EXPECT_DOUBLE_EQ(odd.spread().width(), 234.0 / 201);
    EXPECT_GT(odd.spread().height(), 1);
}

TEST(StickerArt, blursABlackCopyWithATentThatRepeatsTheEdges)
{
    QImage dot(20, 20, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    {
        QPainter painter(&dot);
        painter.fillRect(QRect(0, 0, 20, 10), Qt::red);
    }
    const QImage shade = *StickerArt::shadow(dot, 2);
    ASSERT_EQ(shade.size(), QSize(18, 18));
    ASSERT_EQ(shade.format(), QImage::Format_ARGB32_Premultiplied);
    // Black everywhere, opaque deep inside the copied half, clear far off it,
    // and a soft ramp across the edge.
    for (int y = 0; y < shade.height(); ++y)
        EXPECT_EQ(qRed(shade.pixel(9, y)) + qGreen(shade.pixel(9, y)) + qBlue(shade.pixel(9, y)), 0) << y;
    EXPECT_EQ(qAlpha(shade.pixel(9, 6)), 255);
    EXPECT_EQ(qAlpha(shade.pixel(9, 16)), 0);
    EXPECT_GT(qAlpha(shade.pixel(9, 9)), 0);
    EXPECT_LT(qAlpha(shade.pixel(9, 9)), 255);
    EXPECT_GT(qAlpha(shade.pixel(9, 8)), qAlpha(shade.pixel(9, 9)));
    // The margin is blurred in from the copy's edge, not cut off.
    EXPECT_GT(qAlpha(shade.pixel(2, 5)), 0);
    EXPECT_EQ(StickerArt::shadow(QImage(), 2), std::nullopt);
}

TEST(StickerArt, drawsAnEmojiOnItsWhiteOutline)
{
    const std::shared_ptr<const StickerArt> art = StickerArt::draw(Achievement::rules()[0].emoji());
    ASSERT_TRUE(art);
    const QImage& sticker = art->sticker();
    EXPECT_EQ(sticker.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_GT(sticker.width(), 152);
    EXPECT_GT(sticker.height(), 152);
    EXPECT_EQ(art->shade().width(), (sticker.width() + 1) / 2 + 16);
    // The outline: the bare glyph's margin is covered, in white, where the
    // glyph's shape grew by 8 pixels; the corners stay clear.
    EXPECT_EQ(qAlpha(sticker.pixel(0, 0)), 0);
    int white = 0;
    for (int x = 0; x < sticker.width(); ++x) {
        const QRgb pixel = sticker.pixel(x, sticker.height() / 2);
        if (qAlpha(pixel) == 255 && qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255)
            ++white;
    }
    EXPECT_GE(white, 8);
    // Something coloured lies on it.
    const QRgb middle = sticker.pixel(sticker.width() / 2, sticker.height() / 2);
    EXPECT_EQ(qAlpha(middle), 255);

    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    QDir().mkpath(folder);
    QImage sheet(sticker.width() * 3, sticker.height(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xd0, 0xd8, 0xe0));
    {
        QPainter painter(&sheet);
        // At scale 2, as a card lays it out: the shade centred a little
        // below the sticker, with its margin scaled by the spread.
        const QSizeF shade(
            art->frame(76).width() * art->spread().width() * 2, art->frame(76).height() * art->spread().height() * 2);
        const QPointF centre(sticker.width() / 2.0, sticker.height() / 2.0 + 3);
        painter.drawImage(QRectF(centre - QPointF(shade.width() / 2, shade.height() / 2), shade), art->shade());
        painter.drawImage(QPointF(0, 0), sticker);
        painter.drawImage(QRectF(QPointF(sticker.width(), 0), art->silhouetteFrame(76) * 2), art->silhouette());
        painter.drawImage(QRectF(QPointF(2 * sticker.width(), 0), art->shade().size() * 2), art->shade());
    }
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/sticker-art.png")));
}

// A drawing that counts its calls and fails for the emoji it is told to.
struct CountingDraw {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();
    std::shared_ptr<QSet<QString>> failing = std::make_shared<QSet<QString>>();

    Stickers::Draw draw() const
    {
        return [calls = calls, lock = lock, failing = failing](const QString& emoji) -> Stickers::Art {
            ++*calls;
            {
                QMutexLocker locked(lock.get());
                if (failing->contains(emoji))
                    return {};
            }
            return std::make_shared<const StickerArt>(
                QImage(2, 2, QImage::Format_ARGB32_Premultiplied), QImage(), QImage());
        };
    }
    void fail(const QString& emoji, bool fails)
    {
        QMutexLocker locked(lock.get());
        if (fails)
            failing->insert(emoji);
        else
            failing->remove(emoji);
    }
};

TEST(Stickers, drawsEachEmojiOnceAndPublishesABatchAsOneChange)
{
    CountingDraw counting;
    Stickers stickers(counting.draw());
    int changes = 0;
    QObject::connect(&stickers, &Stickers::drawnChanged, [&] { ++changes; });

    stickers.prepare({});
    EXPECT_TRUE(stickers.drawing().isEmpty());

    const QStringList emoji { QStringLiteral("🐣"), QStringLiteral("🔥"), QStringLiteral("🐣") };
    stickers.prepare(emoji);
    stickers.prepare(emoji); // at once: finds both in drawing
    EXPECT_EQ(stickers.drawing(), (QSet<QString> { emoji[0], emoji[1] }));
    ASSERT_TRUE(waitUntil([&] { return stickers.drawing().isEmpty(); }));
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stickers.drawn().size(), 2);

    stickers.prepare(emoji); // all drawn: nothing starts
    EXPECT_TRUE(stickers.drawing().isEmpty());
    testing::drainEvents();
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_EQ(changes, 1);
}

TEST(Stickers, drawsAFailedEmojiAgainOnTheNextPrepare)
{
    CountingDraw counting;
    const QString fire = QStringLiteral("🔥");
    const QString chick = QStringLiteral("🐣");
    counting.fail(fire, true);
    Stickers stickers(counting.draw());
    stickers.prepare({ chick, fire });
    ASSERT_TRUE(waitUntil([&] { return stickers.drawing().isEmpty(); }));
    EXPECT_TRUE(stickers.drawn().contains(chick));
    EXPECT_FALSE(stickers.drawn().contains(fire));

    counting.fail(fire, false);
    stickers.prepare({ chick, fire });
    EXPECT_EQ(stickers.drawing(), QSet<QString> { fire });
    ASSERT_TRUE(waitUntil([&] { return stickers.drawing().isEmpty(); }));
    EXPECT_TRUE(stickers.drawn().contains(fire));
    EXPECT_EQ(*counting.calls, 3);
}

TEST(Stickers, dropsABatchThatComesBackAfterTheCacheIsGone)
{
    CountingDraw counting;
    auto stickers = std::make_unique<Stickers>(counting.draw());
    stickers->prepare({ QStringLiteral("🐣") });
    stickers.reset();
    ASSERT_TRUE(waitUntil([&] { return *counting.calls == 1; }));
    testing::drainEvents();
}

} // namespace
} // namespace veltrin
