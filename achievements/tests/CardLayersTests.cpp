// Board cards and tiles: the stickers' turns, unchanged shows, the unlock
// (slap, fades, sparks, the tidy-up 0.6 s later), a hovered locked card
// leaning back, the strip's cross-fade, and tiles hovering, marking and
// ringing. Renders a row of cards and tiles at scale 2, light and dark, to
// the test output.

#include "achievements/CardLayers.hpp"
#include "achievements/Stickers.hpp"
#include "achievements/Tile.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>

namespace veltrin {
namespace {

using testing::FakeClock;
using testing::ManualMediaClock;
using testing::UseFakeClock;

// Drives cards and tiles through show(), then judges them by the values stored on their layers and
// the animations attached to them. Two clocks stand still until moved: media time stays at 40, so
// a presentation value at 40.5 is the look half a second in, while the fake clock brings on the
// delayed tidy-up once it is advanced and the event loop runs. Stickers are drawn on first request
// and shared by later tests through a static map.
std::shared_ptr<const StickerArt> artOf(int rule)
{
    static std::map<int, std::shared_ptr<const StickerArt>> drawn;
    // A rule not asked for before gets a null pointer inserted here, which the test below takes as
    // "not drawn yet".
    auto& art = drawn[rule];
    if (!art)
        art = StickerArt::draw(Achievement::rules()[size_t(rule - 1)].emoji());
    return art;
}

// Badge numbers count from 1 and the rule list from 0, so badge(3) takes rules()[2]. A number of 0
// would wrap to a huge index.
Achievement badge(int number, bool locked, bool isNew = false)
{
    return Achievement(Achievement::rules()[size_t(number - 1)], locked, isNew);
}

// Reads the stored flag, not the visible result: a placeholder faded to opacity 0 still counts as
// shown until the tidy-up hides it.
bool hidden(const platform::Layer& layer)
{
    return layer.value(u"hidden").toBool();
}

struct CardTest : ::testing::Test {
    // Runs what a test left waiting while the fake clock is still installed. Two seconds is well
    // past the 0.6 s tidy-up, and the second drain delivers what the advance made due. The test
    // body's own card pointers are gone by then.
    ~CardTest() override
    {
        testing::drainEvents();
        clock.advance(std::chrono::seconds(2));
        testing::drainEvents();
    }

    ManualMediaClock media { 40 };
    FakeClock clock;
    // Declared after the clock it refers to, so that it is destroyed first.
    UseFakeClock useClock { clock };
    Palette palette { false, QColor(0x0a, 0x84, 0xff), 2 };
    // The origin is off zero so that a mix-up of board and card coordinates shows: the slap's x
    // must be 58, half of 116, and not 68.
    QRectF rect { 10, 20, 116, 150 };
};

TEST(CardLayers, turnsEachStickerByItsNumber)
{
    const double turns[] = { -6, 4, -3, 7, -5, 3, 6, -4, 5, -7, 2, -3 };
    for (int number = 1; number <= 12; ++number)
        EXPECT_EQ(CardLayers::turnOf(number), turns[number - 1]) << number;
    // Numbers outside 1 to 12 still get a turn: 13 begins the table again, and 0 gives the first
    // turn too.
    EXPECT_EQ(CardLayers::turnOf(13), -6);
    EXPECT_EQ(CardLayers::turnOf(0), -6);
}

TEST_F(CardTest, changesNothingForARepeatedShow)
{
    const auto card = CardLayers::make(CardStyle::regular, 3);
    card->show(badge(3, false, true), rect, artOf(3), palette, true);
    // A copied QImage keeps its cacheKey, while a strip drawn anew would get another even with
    // equal pixels. The last check relies on this.
    const QImage strip = card->head->value(u"contents").value<QImage>();
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(card->head->frame().topLeft(), QPointF(0, CardStyle::regular.top));
    EXPECT_EQ(card->words->frame().topLeft(), QPointF(10, CardStyle::regular.spot));
    EXPECT_EQ(card->slap->position(), QPointF(58, 46));
    EXPECT_EQ(card->slap->bounds().size(), artOf(3)->frame(48));
    EXPECT_TRUE(hidden(*card->outline) && hidden(*card->bars) && hidden(*card->silhouette));
    EXPECT_FALSE(hidden(*card->slap) || hidden(*card->words));

    // Clears what the first show started, so the counts below can come from the second show alone.
    card->head->removeAllAnimations();
    card->panel.wash()->removeAllAnimations();
    card->show(badge(3, false, true), rect, artOf(3), palette, true);
    EXPECT_EQ(card->head->animationCount(), 0);
    EXPECT_EQ(card->slap->animationCount(), 0);
    EXPECT_EQ(card->panel.wash()->animationCount(), 0);
    EXPECT_EQ(card->head->value(u"contents").value<QImage>().cacheKey(), strip.cacheKey());
}

TEST_F(CardTest, playsTheUnlockOnlyOnACardThatShowedItLocked)
{
    // This card's first show is already unlocked. There is no locked look to leave, so even an
    // animated show plays no slap.
    const auto fresh = CardLayers::make(CardStyle::regular, 5);
    fresh->show(badge(5, false), rect, artOf(5), palette, true);
    EXPECT_EQ(fresh->slap->animation(QStringLiteral("slap")), nullptr);

    const auto card = CardLayers::make(CardStyle::regular, 5);
    card->show(badge(5, true), rect, artOf(5), palette, true);
    EXPECT_FALSE(hidden(*card->outline) || hidden(*card->bars) || hidden(*card->silhouette));
    EXPECT_TRUE(hidden(*card->slap) && hidden(*card->words));
    const size_t before = card->rig.root()->sublayers().size();

    card->show(badge(5, false, true), rect, artOf(5), palette, true);
    ASSERT_NE(card->slap->animation(QStringLiteral("slap")), nullptr);
    EXPECT_NEAR(card->slap->presentationValue(u"transform.scale", 40).toDouble(), 1.9, 1e-9);
    // 26 degrees in radians: the sticker starts twisted, enlarged and transparent, and by 40.5 it
    // is back at scale 1.
    EXPECT_NEAR(card->slap->presentationValue(u"transform.rotation.z", 40).toDouble(), 0.4537856055185257, 1e-9);
    EXPECT_EQ(card->slap->presentationValue(u"opacity", 40).toDouble(), 0);
    EXPECT_NEAR(card->slap->presentationValue(u"transform.scale", 40.5).toDouble(), 1, 1e-9);
    // The placeholders stay while they fade; the text fades in after 0.2 s.
    EXPECT_FALSE(hidden(*card->outline) || hidden(*card->bars) || hidden(*card->silhouette));
    EXPECT_EQ(card->bars->presentationValue(u"opacity", 40.1).toDouble(), 1);
    EXPECT_EQ(card->words->presentationValue(u"opacity", 40.1).toDouble(), 0);
    // Faded out by 40.6, yet still not hidden: the fade runs on media time, the hiding on the fake
    // clock, which has not moved.
    EXPECT_NEAR(card->bars->presentationValue(u"opacity", 40.6).toDouble(), 0, 1e-9);
    EXPECT_EQ(card->rig.root()->sublayers().size(), before + 1); // the sparks' holder

    // Queued work runs before the clock moves, so a wait it starts counts from the unlock and is
    // due after the 600 ms.
    testing::drainEvents();
    clock.advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(testing::waitUntil([&] { return hidden(*card->bars); }));
    EXPECT_TRUE(hidden(*card->outline) && hidden(*card->silhouette));
    // The stored opacity is full again, so the bars would be visible as soon as a later lock
    // unhides them.
    EXPECT_EQ(card->bars->opacity(), 1);
}

TEST_F(CardTest, leavesThePlaceholdersOfACardLockedAgainAndSwapsAtOnceUnanimated)
{
    const auto card = CardLayers::make(CardStyle::large, 8);
    const QRectF large(0, 0, 181, 234);
    card->show(badge(8, true), large, artOf(8), palette, true);
    card->show(badge(8, false), large, artOf(8), palette, true);
    // Locked again before the 0.6 s are over, with the unlock's tidy-up still to come. When its
    // time arrives it must not hide the placeholders, which are in use again.
    card->show(badge(8, true), large, artOf(8), palette, false);
    testing::drainEvents();
    clock.advance(std::chrono::milliseconds(600));
    testing::drainEvents();
    EXPECT_FALSE(hidden(*card->bars));

    // Without animation nothing waits for a tidy-up: the bars are hidden as soon as show()
    // returns.
    const auto quiet = CardLayers::make(CardStyle::large, 8);
    quiet->show(badge(8, true), large, artOf(8), palette, false);
    quiet->show(badge(8, false), large, artOf(8), palette, false);
    EXPECT_EQ(quiet->slap->animationCount(), 0);
    EXPECT_TRUE(hidden(*quiet->bars));
    EXPECT_FALSE(hidden(*quiet->words));
}

TEST_F(CardTest, leansAHoveredLockedCardBackAndCrossFadesTheStrip)
{
    const auto card = CardLayers::make(CardStyle::regular, 2);
    card->show(badge(2, false), rect, artOf(2), palette, false);
    card->lean(Lean::at({ 10, 10 }, rect.size()));
    ASSERT_NE(card->sticker.lift->animation(QStringLiteral("transform.scale")), nullptr);
    // Removes the hover's own scale animation, so the one found after the next show must come from
    // the locking.
    card->sticker.lift->removeAllAnimations();
    card->show(badge(2, true), rect, artOf(2), palette, true);
    // Leaned to rest: the sticker's lift settles back to 1.
    ASSERT_NE(card->sticker.lift->animation(QStringLiteral("transform.scale")), nullptr);
    // Media time 45 is five seconds after the start, time enough for the lift to come within 0.001
    // of rest.
    EXPECT_NEAR(card->sticker.lift->presentationValue(u"transform.scale", 45).toDouble(), 1, 1e-3);

    card->show(badge(2, false, true), rect, artOf(2), palette, true);
    EXPECT_NE(card->head->animation(QStringLiteral("contents")), nullptr);
    EXPECT_NE(card->panel.wash()->animationCount(), 0);
}

TEST_F(CardTest, liftsATileOnceAndMarksANewOneWithoutRingingALockedOne)
{
    Tile tile;
    EXPECT_TRUE(tile.isLocked());
    // The last argument asks for the ring; it is not an animation switch as in the card's show().
    tile.show(badge(4, false, true), { 0, 0 }, artOf(4), palette, true);
    EXPECT_EQ(tile.root->position(), QPointF(31, 31));
    EXPECT_FALSE(hidden(*tile.dot));
    EXPECT_EQ(tile.dot->frame(), QRectF(50, 6, 6, 6));
    EXPECT_FALSE(hidden(*tile.ring));
    EXPECT_TRUE(hidden(*tile.dashed));

    tile.hover(true, true);
    const platform::Animation* lift = tile.root->animation(QStringLiteral("hover"));
    ASSERT_NE(lift, nullptr);
    // Removing the animation leaves the stored transform in place. A second hover with the same
    // state then has nothing to change and must add no animation.
    tile.root->removeAllAnimations();
    tile.hover(true, true);
    EXPECT_EQ(tile.root->animationCount(), 0);
    const auto transform = tile.root->transform();
    EXPECT_NEAR(transform.scaleX, 1.08, 1e-12);
    // The rise is exactly 3 points upwards, not multiplied by the 1.08 scale.
    EXPECT_EQ(transform.translationY, -3);
    tile.hover(false, false);
    EXPECT_TRUE(tile.root->transform().isIdentity());

    // Still asks for the ring, but being locked wins: the ring stays hidden and the dashed outline
    // and silhouette take the sticker's place.
    tile.show(badge(4, true), { 0, 0 }, artOf(4), palette, true);
    EXPECT_TRUE(hidden(*tile.ring));
    EXPECT_TRUE(hidden(*tile.base) && hidden(*tile.sticker.root));
    EXPECT_FALSE(hidden(*tile.dashed) || hidden(*tile.silhouette));
}

TEST_F(CardTest, rendersCardsAndTilesToLookAt)
{
    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    QDir().mkpath(folder);
    for (const bool dark : { false, true }) {
        const Palette shown(dark, QColor(0x0a, 0x84, 0xff), 2);
        auto root = platform::Layer::make();
        root->setFrame({ 0, 0, 560, 250 });
        root->setBackgroundColor(shown.page);
        std::vector<std::shared_ptr<CardLayers>> cards;
        const Achievement looks[] = { badge(1, true), badge(2, false), badge(7, false, true), badge(9, true) };
        for (int i = 0; i < 4; ++i) {
            auto card = CardLayers::make(CardStyle::regular, looks[i].number);
            root->addSublayer(card->rig.root());
            card->show(looks[i], QRectF(10 + i * 126, 10, 116, 150), artOf(looks[i].number), shown, false);
            // Kept for the second show of the last card and held through the render.
            cards.push_back(card);
        }
        // Mid-unlock: the last card 0.3 s into its slap.
        cards[3]->show(badge(9, false, true), QRectF(388, 10, 116, 150), artOf(9), shown, true);
        std::vector<std::unique_ptr<Tile>> tiles;
        for (int i = 0; i < 4; ++i) {
            auto tile = std::make_unique<Tile>();
            root->addSublayer(tile->root);
            // Rings the second tile, an unlocked one. The fourth stays locked here although its
            // card is unlocking.
            tile->show(looks[i], QPointF(10 + i * 70, 175), artOf(looks[i].number), shown, i == 1);
            tiles.push_back(std::move(tile));
        }
        // The unlock began at media time 40, so 40.3 catches it under way. The test checks just
        // that the picture is saved; its look is left to the eye.
        const QImage image = platform::LayerRenderer::render(*root, 40.3, root->bounds().size(), 2);
        EXPECT_TRUE(
            image.save(folder + (dark ? QStringLiteral("/cards-dark.png") : QStringLiteral("/cards-light.png"))));
    }
}

} // namespace
} // namespace veltrin
