// The achievement board: the geometry of both layouts and the size it asks
// for, hit tests, the resting and presented achievements, unchanged and
// first updates, unlocks, pinning and peeking with their cross-fades, the
// stickers' flight between layouts and its landing, the shelf's scroll and
// the wheel, double clicks, the tilt and the accessibility children. Times
// are injected: media time by hand, the continuous clock virtual.

#include "achievements/AchievementBoardView.hpp"
#include "platform/layers/LayerGeometry.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QDir>
#include <QLineF>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace veltrin {
namespace {

using testing::FakeClock;
using testing::ManualMediaClock;
using testing::UseFakeClock;
using Target = AchievementBoardView::Target;
using Kind = AchievementBoardView::Target::Kind;
using Flight = AchievementBoardView::Flight;

// Draws the art on first use and keeps it for the whole run, so the tests share one drawing of
// each sticker.
const AchievementBoardView::ArtMap& allArt()
{
    static const AchievementBoardView::ArtMap art = [] {
        AchievementBoardView::ArtMap drawn;
        for (const Achievement::Rule& rule : Achievement::rules())
            drawn.insert(rule.emoji(), StickerArt::draw(rule.emoji()));
        return drawn;
    }();
    return art;
}

// The full map less the named rules, for stickers whose art has not arrived. Numbers count from 1
// and the rules are indexed from 0.
AchievementBoardView::ArtMap artWithout(std::initializer_list<int> missing)
{
    AchievementBoardView::ArtMap art = allArt();
    for (const int number : missing)
        art.remove(Achievement::rules()[size_t(number - 1)].emoji());
    return art;
}

// One achievement for each rule: locked unless its number is in earned, new if it is in fresh.
// Nothing here ties the two sets together.
QList<Achievement> board(const QSet<int>& earned, const QSet<int>& fresh = {})
{
    QList<Achievement> list;
    for (const Achievement::Rule& rule : Achievement::rules())
        list.append(Achievement(rule, !earned.contains(rule.number), fresh.contains(rule.number)));
    return list;
}

bool hidden(const platform::Layer& layer)
{
    return layer.value(u"hidden").toBool();
}

// Each row can be worked out by hand. At 500 points four cards and three gaps of 12 give (500 -
// 36) / 4 = 116, and the shelf gets what the 181-point preview and a 12-point gap leave, 307.
// Twelve tiles in four columns make three rows: 3 * 62 + 2 * 10 + 28 for the margins = 234.
TEST(BoardGeometry, laysOutTheGridAndTheShowcaseAtTheirEdgeWidths)
{
    struct Case {
        double width;
        int columns;
        double cardWidth;
        double shelf;
        int tileColumns;
        double content;
    };
    // The widths 250 and 100 would leave a shelf of 57 points or less; there it stays at 90,
    // enough for one column of tiles between its margins. At 100 the single card takes the whole
    // width.
    const Case cases[] = {
        { 500, 4, 116, 307, 4, 234 },
        { 700, 5, 130.4, 507, 6, 2 * 62 + 28 + 10 },
        { 378, 3, 118, 185, 2, 450 },
        { 250, 2, 119, 90, 1, 12 * 62 + 28 + 11 * 10 },
        { 100, 1, 100, 90, 1, 12 * 62 + 28 + 11 * 10 },
    };
    for (const Case& c : cases) {
        const BoardGeometry g { c.width, 12 };
        EXPECT_EQ(g.columns(), c.columns) << c.width;
        EXPECT_NEAR(g.cardWidth(), c.cardWidth, 1e-9) << c.width;
        EXPECT_EQ(g.shelf(), QRectF(0, 0, c.shelf, 234)) << c.width;
        EXPECT_EQ(g.tileColumns(), c.tileColumns) << c.width;
        EXPECT_EQ(g.shelfContent(), c.content) << c.width;
        EXPECT_EQ(g.preview(), QRectF(c.width - 181, 0, 181, 234)) << c.width;
    }
    const BoardGeometry g { 500, 12 };
    // Index 5 is the second card of the second row: x is 116 + 12 and y is 150 + 12.
    EXPECT_EQ(g.card(5), QRectF(128, 162, 116, 150));
    // One spare point splits around the block of four tile columns.
    EXPECT_EQ(g.tile(5), QRectF(86.5, 86, 62, 62));
    EXPECT_EQ((BoardGeometry { 500, 0 }.shelfContent()), 28);
}

// The second argument is a width to fall back on: it counts when no finite proposal is given, and
// then only above 500. Twelve cards at 500 or 700 points need three rows, 3 * 150 + 2 * 12 = 474;
// at 378 they need four, 636.
TEST(BoardGeometry, asksForTheSizeOfItsRowsFromTheProposalOrAtLeast500)
{
    using L = AchievementsLayout;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(BoardGeometry::fitting(std::nullopt, 0, 12, L::grid), QSizeF(500, 474));
    EXPECT_EQ(BoardGeometry::fitting(std::nullopt, 700, 12, L::grid), QSizeF(700, 474));
    EXPECT_EQ(BoardGeometry::fitting(inf, 200, 12, L::grid), QSizeF(500, 474));
    EXPECT_EQ(BoardGeometry::fitting(378, 0, 12, L::grid), QSizeF(378, 4 * 150 + 3 * 12));
    // Too narrow a proposal keeps its width; the columns come from 500.
    EXPECT_EQ(BoardGeometry::fitting(100, 0, 12, L::grid), QSizeF(100, 474));
    EXPECT_EQ(BoardGeometry::fitting(500, 0, 0, L::grid), QSizeF(500, 0));
    EXPECT_EQ(BoardGeometry::fitting(500, 0, 0, L::showcase), QSizeF(500, 234));
    EXPECT_EQ(BoardGeometry::fitting(378, 0, 12, L::showcase), QSizeF(378, 234));
}

// The stored text is matched exactly, case included, and an empty one falls back to the grid as
// well. What name() gives is a separate, capitalised text that from() would not read back.
TEST(AchievementsLayout, readsAnyOtherStoredTextAsGrid)
{
    EXPECT_EQ(achievementsLayout::from(QStringLiteral("showcase")), AchievementsLayout::showcase);
    EXPECT_EQ(achievementsLayout::from(QStringLiteral("grid")), AchievementsLayout::grid);
    EXPECT_EQ(achievementsLayout::from(QStringLiteral("Showcase")), AchievementsLayout::grid);
    EXPECT_EQ(achievementsLayout::from(QString()), AchievementsLayout::grid);
    EXPECT_EQ(achievementsLayout::name(AchievementsLayout::showcase), QStringLiteral("Showcase"));
    EXPECT_EQ(achievementsLayout::symbol(AchievementsLayout::grid), QStringLiteral("square.grid.2x2"));
}

// A board of 500 by 474 points in a window at scale 2, exactly the size that twelve cards ask for.
// Two clocks drive it: layer animations read the media time, which starts at 40, and timed steps
// wait on the fake clock. They move separately, so a test has to advance the one it means.
struct BoardTest : ::testing::Test {
    BoardTest()
    {
        view->setWindow(true, 2);
        view->setSize({ 500, 474 });
    }

    // The view goes first, while both clocks are still in place. Advancing by 2 seconds then lets
    // steps that were still waiting run out with the view gone, so that they do not reach into the
    // next test.
    ~BoardTest() override
    {
        view.reset();
        testing::drainEvents();
        clock.advance(std::chrono::seconds(2));
        testing::drainEvents();
    }

    void show(const QList<Achievement>& list, AchievementsLayout layout = AchievementsLayout::grid,
        const AchievementBoardView::ArtMap& art = allArt(), bool reduceMotion = false)
    {
        view->show(list, layout, art, accent, reduceMotion);
    }

    // Events are drained before the step, so that queued work is already waiting on the clock, and
    // after it, so that what the clock woke has run when this returns. The media time stays where
    // it is.
    void advance(double seconds)
    {
        testing::drainEvents();
        clock.advance(std::chrono::duration_cast<FakeClock::Duration>(std::chrono::duration<double>(seconds)));
        testing::drainEvents();
    }

    // The centre of tile `index` in the board's space.
    [[nodiscard]] QPointF tileCentre(int index) const
    {
        return view->geometry().tile(index).center() - QPointF(0, view->scroll());
    }

    ManualMediaClock media { 40 };
    FakeClock clock;
    UseFakeClock useClock { clock };
    QColor accent { 0x0a, 0x84, 0xff };
    std::shared_ptr<AchievementBoardView> view = AchievementBoardView::make();
};

TEST_F(BoardTest, hitsCardsTilesAndThePreviewWhichWinsWhereTheShelfOverlapsIt)
{
    show(board({}));
    EXPECT_EQ(view->target(QPointF(130, 170)), (Target { Kind::card, 6 }));
    EXPECT_EQ(view->target(QPointF(120, 10)), std::nullopt); // the gap between two cards
    EXPECT_EQ(view->target(std::nullopt), std::nullopt);

    show(board({}), AchievementsLayout::showcase);
    EXPECT_EQ(view->target(QPointF(400, 100)), (Target { Kind::preview, 0 }));
    EXPECT_EQ(view->target(QPointF(20, 20)), (Target { Kind::tile, 1 }));
    EXPECT_EQ(view->target(tileCentre(11)), (Target { Kind::tile, 12 }));
    // The four columns end at 292.5 and the shelf at 307, so x = 300 hits neither a tile nor the
    // preview, which begins at 319.
    EXPECT_EQ(view->target(QPointF(300, 100)), std::nullopt); // the shelf beside the tiles
    EXPECT_EQ(view->target(QPointF(310, 240)), std::nullopt);

    // At 260 points the preview begins at 79 while the shelf keeps its least width of 90. The
    // point at x = 85 is in both and counts as the preview; the tile column, from 14 to 76, stays
    // clear of the overlap.
    view->setSize({ 260, 234 });
    EXPECT_EQ(view->target(QPointF(85, 20)), (Target { Kind::preview, 0 }));
    EXPECT_EQ(view->target(QPointF(40, 40)), (Target { Kind::tile, 1 }));

    show({}, AchievementsLayout::grid);
    EXPECT_EQ(view->target(QPointF(10, 10)), std::nullopt);
}

TEST_F(BoardTest, restsThePreviewOnThePinnedTheLastNewTheLastUnlockedOrTheFirst)
{
    struct Case {
        QSet<int> earned, fresh;
        std::optional<int> pinned;
        int resting;
    };
    // With nothing unlocked the preview rests on 1; with no new badge on the last unlocked, 9;
    // with 2 and 5 new on 5; and a pin on 4 wins though 4 is locked. The pin on 13 is passed over
    // for the last unlocked, 2.
    const Case cases[] = {
        { {}, {}, std::nullopt, 1 }, { { 2, 5, 9 }, {}, std::nullopt, 9 }, { { 2, 5, 9 }, { 2, 5 }, std::nullopt, 5 },
        { { 2, 5, 9 }, { 2 }, 4, 4 }, { { 2 }, {}, 13, 2 }, // a pinned number that no achievement has
    };
    for (const Case& c : cases) {
        // A fresh board for each case, so no pin carries over; the pin is set before there is
        // anything to show.
        view = AchievementBoardView::make();
        view->setWindow(true, 2);
        view->setSize({ 500, 234 });
        if (c.pinned)
            view->pin(*c.pinned);
        show(board(c.earned, c.fresh), AchievementsLayout::showcase);
        ASSERT_TRUE(view->resting()) << c.resting;
        EXPECT_EQ(view->resting()->number, c.resting);
        ASSERT_TRUE(view->preview());
        EXPECT_EQ(view->preview()->number, c.resting);
        for (const auto& [number, tile] : view->tiles()) {
            const bool selected = number == c.resting;
            // The ring needs both the selection and the unlock: with 4 pinned and locked, no tile
            // has one.
            EXPECT_EQ(hidden(*tile->ring), !(selected && c.earned.contains(number))) << number;
            const QColor stroke = tile->dashed->value(u"strokeColor").value<QColor>();
            EXPECT_EQ(stroke == view->palette()->accent, selected) << number;
        }
    }
    view->show({}, AchievementsLayout::showcase, {}, accent, false);
    EXPECT_EQ(view->resting(), std::nullopt);
}

TEST_F(BoardTest, ignoresAnUpdateThatChangesOnlyTheArtsEntriesAndDoesNotAnimateTheFirst)
{
    show(board({ 1, 2 }), AchievementsLayout::grid, artWithout({ 3 }));
    ASSERT_EQ(view->cards().size(), 12u);
    for (const auto& [number, card] : view->cards())
        EXPECT_EQ(card->slap->animation(QStringLiteral("slap")), nullptr) << number;
    EXPECT_TRUE(view->flightsLayer()->sublayers().empty());

    // As many entries, another one missing: nothing is shown anew.
    show(board({ 1, 2 }), AchievementsLayout::grid, artWithout({ 4 }));
    // The cards still show the art of the first update: sticker 3 missing, sticker 4 there. The
    // next update has twelve entries in place of eleven, and that difference brings card 3 its
    // art.
    EXPECT_EQ(view->cards().at(3)->sticker.art, nullptr);
    EXPECT_NE(view->cards().at(4)->sticker.art, nullptr);

    show(board({ 1, 2 }), AchievementsLayout::grid, allArt());
    EXPECT_NE(view->cards().at(3)->sticker.art, nullptr);
}

TEST_F(BoardTest, playsAnUnlockOnlyOnTheCardThatShowedItLockedAndOnlyWithMotion)
{
    show(board({ 1 }));
    // Card 3 changes from locked to unlocked between the two updates; card 1 was unlocked from the
    // start and has nothing to play.
    show(board({ 1, 3 }, { 3 }));
    for (const auto& [number, card] : view->cards())
        EXPECT_EQ(card->slap->animation(QStringLiteral("slap")) != nullptr, number == 3) << number;
    advance(0.6);
    EXPECT_TRUE(hidden(*view->cards().at(3)->bars));

    show(board({ 1, 3, 4 }, { 3, 4 }), AchievementsLayout::grid, allArt(), true);
    EXPECT_EQ(view->cards().at(4)->slap->animation(QStringLiteral("slap")), nullptr);
    EXPECT_FALSE(hidden(*view->cards().at(4)->slap));

    // Out of a window nothing is arranged until it is in one again.
    auto away = AchievementBoardView::make();
    away->setSize({ 500, 474 });
    away->show(board({ 1 }), AchievementsLayout::grid, allArt(), accent, false);
    EXPECT_TRUE(away->cards().empty());
    away->setWindow(true, 2);
    EXPECT_EQ(away->cards().size(), 12u);
}

TEST_F(BoardTest, unlocksOnThePreviewOnlyWhenItShowedThatAchievementAndKeepsAPinnedOne)
{
    view->setSize({ 500, 234 });
    show(board({ 1 }), AchievementsLayout::showcase);
    view->pin(6);
    // The same preview object has to survive both updates, because replacing it would cut off the
    // unlock playing on it.
    const auto pinned = view->preview();
    show(board({ 1, 6 }), AchievementsLayout::showcase);
    EXPECT_EQ(view->preview(), pinned);
    EXPECT_NE(pinned->slap->animation(QStringLiteral("slap")), nullptr);

    show(board({ 1, 6, 8 }, { 8 }), AchievementsLayout::showcase);
    EXPECT_EQ(view->preview(), pinned);
    EXPECT_FALSE(view->tiles().at(8)->isLocked());
    EXPECT_FALSE(hidden(*view->tiles().at(8)->dot));
}

TEST_F(BoardTest, pinsALockedTileWithACrossFadeButNotWhenTheReleaseLeftIt)
{
    view->setSize({ 500, 234 });
    show(board({ 2, 5 }), AchievementsLayout::showcase);
    const auto old = view->preview();
    ASSERT_EQ(old->number, 5);

    view->press(tileCentre(2), 1);
    view->release(QPointF(300, 200));
    EXPECT_EQ(view->pinned(), std::nullopt);

    view->press(tileCentre(6), 1);
    view->release(tileCentre(6));
    EXPECT_EQ(view->pinned(), 7);
    ASSERT_EQ(view->preview()->number, 7);
    EXPECT_TRUE(view->preview()->achievement()->isLocked);
    // The selected tile 7 is locked and tile 5 is no longer selected, so no ring is left.
    for (const auto& [number, tile] : view->tiles()) {
        EXPECT_TRUE(hidden(*tile->ring)) << number;
        EXPECT_EQ(tile->dashed->value(u"strokeColor").value<QColor>() == view->palette()->accent, number == 7);
    }
    // Both previews are in the tree during the 0.24-second fade: the new one runs from 0 to 1
    // while the old one runs to 0. Asking for the opacity at a given media time needs no clock to
    // move.
    const auto fresh = view->preview();
    EXPECT_EQ(fresh->rig.root()->presentationValue(u"opacity", 40).toDouble(), 0);
    EXPECT_NEAR(fresh->rig.root()->presentationValue(u"opacity", 40.24).toDouble(), 1, 1e-9);
    EXPECT_NEAR(old->rig.root()->presentationValue(u"opacity", 40.24).toDouble(), 0, 1e-9);
    EXPECT_NE(old->rig.root()->superlayer(), nullptr);
    // Removing the old preview waits on the fake clock, so it happens here and not when the media
    // time reaches 40.24.
    advance(0.24);
    EXPECT_EQ(old->rig.root()->superlayer(), nullptr);
    EXPECT_EQ(fresh->rig.root()->superlayer(), view->showcaseLayer().get());
}

TEST_F(BoardTest, peeksAtTheTileUnderThePointerAndReturnsToTheRestingAchievement)
{
    view->setSize({ 500, 234 });
    show(board({ 2, 5, 9 }), AchievementsLayout::showcase);
    // Index 1 is tile 2, and a peek needs no press: the preview changes from 9, the resting one,
    // to 2.
    view->point(tileCentre(1));
    EXPECT_EQ(view->peeked(), 2);
    EXPECT_EQ(view->preview()->number, 2);
    EXPECT_TRUE(view->tiles().at(2)->isHovered());
    EXPECT_NE(view->preview()->rig.root()->animation(QStringLiteral("opacity")), nullptr);

    // Onto the preview: it keeps the peeked achievement and tilts toward the pointer.
    media.advance(0.1);
    view->point(QPointF(400, 100));
    EXPECT_EQ(view->preview()->number, 2);
    EXPECT_FALSE(view->tiles().at(2)->isHovered());
    EXPECT_NE(view->preview()->sticker.lift->animation(QStringLiteral("transform.scale")), nullptr);

    view->point(QPointF(300, 100));
    EXPECT_EQ(view->peeked(), std::nullopt);
    EXPECT_EQ(view->preview()->number, 9);

    // Without motion the preview swaps at once.
    show(board({ 2, 5, 9 }), AchievementsLayout::showcase, allArt(), true);
    const auto before = view->preview();
    view->point(tileCentre(4));
    EXPECT_EQ(view->preview()->number, 5);
    EXPECT_EQ(before->rig.root()->superlayer(), nullptr);
    EXPECT_EQ(view->preview()->rig.root()->animation(QStringLiteral("opacity")), nullptr);
    EXPECT_TRUE(view->tiles().at(5)->root->animationKeys().isEmpty());
}

TEST_F(BoardTest, tiltsOnlyUnlockedCardsAndOnlyWithMotion)
{
    show(board({ 1 }));
    view->point(QPointF(20, 20)); // card 1
    EXPECT_NE(view->cards().at(1)->sticker.lift->animation(QStringLiteral("transform.scale")), nullptr);
    media.advance(0.1);
    view->point(QPointF(150, 20)); // card 2, locked
    EXPECT_EQ(view->cards().at(2)->sticker.lift->animation(QStringLiteral("transform.scale")), nullptr);

    show(board({ 1, 2 }), AchievementsLayout::grid, allArt(), true);
    media.advance(0.1);
    view->point(QPointF(140, 30));
    EXPECT_EQ(view->cards().at(2)->sticker.lift->animation(QStringLiteral("transform.scale")), nullptr);
}

TEST_F(BoardTest, fliesEveryUnlockedStickerWithArtFromItsOldPlaceAndLandsAt062Seconds)
{
    // All three stickers are unlocked, but 1 has no art and so cannot fly.
    show(board({ 1, 2, 3 }), AchievementsLayout::grid, artWithout({ 1 }));
    const double gridScale = CardStyle::regular.emoji;
    // Where a sticker's centre lies in the topmost layer at media time 40, which makes places in
    // the two layouts comparable.
    const auto spotOf = [&](const Sticker& sticker) {
        return platform::layergeometry::mapToTop(*sticker.root, sticker.root->bounds().center(), 40);
    };
    const QPointF card3 = spotOf(view->cards().at(3)->sticker);

    show(board({ 1, 2, 3 }), AchievementsLayout::showcase, artWithout({ 1 }));
    EXPECT_TRUE(hidden(*view->gridLayer()));
    EXPECT_EQ(view->showcaseLayer()->presentationValue(u"opacity", 40).toDouble(), 0);
    EXPECT_NEAR(view->showcaseLayer()->presentationValue(u"opacity", 40.3).toDouble(), 1, 1e-9);
    // Tiles 2 and 3 and the preview (resting on 3); sticker 1 has no art.
    const auto& copies = view->flightsLayer()->sublayers();
    ASSERT_EQ(copies.size(), 3u);
    // Four stickers take part in the showcase: tiles 1 to 3 and the preview. Those with a flying
    // copy are hidden until the landing, or they would be seen twice.
    const std::map<Flight, Sticker*> shown = view->stickers();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& [flight, sticker] : shown)
        EXPECT_EQ(hidden(*sticker->root), flight.number != 1) << flight.number;

    // The preview's copy starts at the grid card's sticker, at its size.
    const Sticker& preview = view->preview()->sticker;
    const QPointF previewSpot = spotOf(preview);
    // A copy's own position is already its goal and only the animation starts elsewhere, so the
    // goal tells which copy belongs to the preview.
    const auto copy = std::find_if(
        copies.begin(), copies.end(), [&](const auto& layer) { return layer->position() == previewSpot; });
    ASSERT_NE(copy, copies.end());
    EXPECT_EQ((*copy)->presentationValue(u"position", 40).toPointF(), card3);
    // Copies are made at the size of their goal, so the start is scaled by the grid size over the
    // preview size.
    EXPECT_NEAR((*copy)->presentationValue(u"transform.scale", 40).toDouble(), gridScale / preview.size, 1e-9);
    const auto* spring = dynamic_cast<const platform::SpringAnimation*>((*copy)->animation(QStringLiteral("position")));
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->spring.stiffness, AchievementBoardView::flightStiffness);
    EXPECT_EQ(spring->spring.damping, AchievementBoardView::flightDamping);
    const double end = 40 + spring->duration;
    // The spring has to end within half a point of the goal, so that swapping the copy for the
    // real sticker causes no visible jump.
    EXPECT_LT(QLineF((*copy)->presentationValue(u"position", end).toPointF(), previewSpot).length(), 0.5);

    // The two steps bracket the landing: at 0.61 seconds nothing has landed, at 0.62 the copies
    // are gone and the stickers show again.
    advance(0.61);
    EXPECT_EQ(copies.size(), 3u);
    advance(0.01);
    EXPECT_TRUE(view->flightsLayer()->sublayers().empty());
    for (const auto& [flight, sticker] : shown)
        EXPECT_FALSE(hidden(*sticker->root)) << flight.number;
}

TEST_F(BoardTest, aSecondSwitchCancelsThePendingLandingAndFliesFromWhereTheStickersAre)
{
    show(board({ 2, 3 }));
    show(board({ 2, 3 }), AchievementsLayout::showcase);
    ASSERT_EQ(view->flightsLayer()->sublayers().size(), 3u);
    // Both clocks move by 0.3 seconds, which leaves the first flight about half done: its landing
    // is due 0.32 seconds later.
    advance(0.3);
    media.advance(0.3);
    // Measured on the tile's sticker and not on its flying copy.
    const QPointF tile2 = platform::layergeometry::mapToTop(
        *view->tiles().at(2)->sticker.root, view->tiles().at(2)->sticker.root->bounds().center(), 40.3);
    show(board({ 2, 3 }), AchievementsLayout::grid);
    // Going back, only cards 2 and 3 have a sticker to fly to; the preview has no counterpart in
    // the grid.
    ASSERT_EQ(view->flightsLayer()->sublayers().size(), 2u);
    const auto& card2 = view->cards().at(2)->sticker;
    const auto copy = std::find_if(
        view->flightsLayer()->sublayers().begin(), view->flightsLayer()->sublayers().end(), [&](const auto& layer) {
            return layer->position()
                == platform::layergeometry::mapToTop(*card2.root, card2.root->bounds().center(), 40.3);
        });
    ASSERT_NE(copy, view->flightsLayer()->sublayers().end());
    EXPECT_EQ((*copy)->presentationValue(u"position", 40.3).toPointF(), tile2);

    advance(0.32); // the first flight's landing would have come
    EXPECT_EQ(view->flightsLayer()->sublayers().size(), 2u);
    EXPECT_TRUE(hidden(*card2.root));
    advance(0.3);
    EXPECT_TRUE(view->flightsLayer()->sublayers().empty());
    EXPECT_FALSE(hidden(*card2.root));

    // Without motion the layouts swap with no flight.
    show(board({ 2, 3 }), AchievementsLayout::showcase, allArt(), true);
    EXPECT_TRUE(view->flightsLayer()->sublayers().empty());
}

TEST_F(BoardTest, scrollsTheShelfWithinItsLimitAndPassesOnAWheelThatCannotMoveIt)
{
    // At 378 points two columns of tiles make six rows and 450 points of content, so the shelf can
    // scroll by 450 - 234 = 216.
    view->setSize({ 378, 234 });
    show(board({}), AchievementsLayout::showcase);
    const QPointF over(50, 100);
    EXPECT_FALSE(view->wheel(over, 5, true)); // already at the top
    EXPECT_TRUE(view->wheel(over, -30, true));
    EXPECT_EQ(view->scroll(), 30);
    EXPECT_EQ(view->shelfContentLayer()->frame().y(), -30);
    // Scrolled by 30, the point at y = 100 lies at 130 in the content, within the second row, 86
    // to 148; its first tile is number 3.
    EXPECT_EQ(view->target(over), (Target { Kind::tile, 3 }));
    // Lines count ten points each, so 1000 points are asked for and the scroll stops at 216.
    EXPECT_TRUE(view->wheel(over, -100, false)); // lines of 10 points
    EXPECT_EQ(view->scroll(), 216);
    // False tells the caller that nothing moved, so the wheel can go on to whatever contains the
    // board.
    EXPECT_FALSE(view->wheel(over, -1, true));
    EXPECT_FALSE(view->wheel(QPointF(300, 100), 10, true)); // over the preview
    EXPECT_EQ(view->elements()[2].frame, QRectF(view->geometry().tile(2)).translated(0, -216));

    // A wider board cuts the scroll to its new limit, then to 0.
    view->setSize({ 440, 234 });
    // The shelf is 247 points wide now and holds three columns in four rows: 306 of content less
    // 234 gives 72.
    EXPECT_EQ(view->scroll(), 4 * 62 + 28 + 3 * 10 - 234);
    EXPECT_EQ(view->shelfContentLayer()->frame().y(), -view->scroll());
    // Five columns need three rows, 234 points, which just fit.
    view->setSize({ 600, 234 });
    EXPECT_EQ(view->scroll(), 0);
    EXPECT_FALSE(view->wheel(over, -30, true));

    show(board({}), AchievementsLayout::grid);
    EXPECT_FALSE(view->wheel(over, -30, true));
}

TEST_F(BoardTest, replaysOnADoubleClickWhateverTheLockState)
{
    show(board({ 1 }));
    view->press(QPointF(150, 20), 2); // card 2, locked: no replay set
    QList<int> replayed;
    view->replay = [&](int number) { replayed.append(number); };
    view->press(QPointF(150, 20), 1);
    view->press(QPointF(150, 20), 2);
    view->press(QPointF(20, 20), 3);
    show(board({ 1 }), AchievementsLayout::showcase);
    view->press(QPointF(400, 100), 2);
    view->press(tileCentre(4), 2);
    // 2 and 5 are locked and still appear; the single press on card 2 adds nothing.
    EXPECT_EQ(replayed, (QList<int> { 2, 1, 5 }));
}

TEST_F(BoardTest, describesEachCardAsTextAndEachTileAsAButtonThatPins)
{
    int refreshed = 0;
    view->elementsChanged = [&] { ++refreshed; };
    show(board({ 1 }, { 1 }));
    ASSERT_EQ(view->elements().size(), 12u);
    const Achievement::Rule& first = Achievement::rules()[0];
    // A card reads out title and subtitle in one text, and a tile, further down, the title only.
    EXPECT_EQ(view->elements()[0],
        (AchievementBoardView::Element { 1, QRectF(0, 0, 116, 150), first.title + QStringLiteral(". ") + first.subtitle,
            QStringLiteral("New"), false }));
    EXPECT_EQ(view->elements()[5],
        (AchievementBoardView::Element {
            6, QRectF(128, 162, 116, 150), QStringLiteral("Locked achievement"), QString(), false }));
    EXPECT_EQ(refreshed, 1);

    show(board({ 1 }, { 1 }), AchievementsLayout::showcase);
    EXPECT_EQ(view->elements()[0],
        (AchievementBoardView::Element { 1, view->geometry().tile(0), first.title, QStringLiteral("New"), true }));
    EXPECT_TRUE(view->elements()[11].button);
}

// The share of pixels in `rect` (points, at scale 2) that are far from grey.
double colourful(const QImage& image, const QRectF& rect)
{
    const QRect pixels(int(rect.x() * 2), int(rect.y() * 2), int(rect.width() * 2), int(rect.height() * 2));
    int vivid = 0;
    // Saturation runs from 0 to 255; a pixel counts above 90, and the comparison adds 1 or 0.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            vivid += image.pixelColor(x, y).hsvSaturation() > 90;
    return double(vivid) / (pixels.width() * pixels.height());
}

// The pixels of `rect` (points, at scale 2) that differ between two renders.
int differing(const QImage& a, const QImage& b, const QRectF& rect)
{
    int count = 0;
    for (int y = int(rect.top() * 2); y < int(rect.bottom() * 2); ++y)
        for (int x = int(rect.left() * 2); x < int(rect.right() * 2); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST_F(BoardTest, rendersBothLayoutsMidUnlockAndMidFlightAtScale2ToLookAt)
{
    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    QDir().mkpath(folder);
    const QSet<int> earned { 1, 2, 7, 10 };
    for (const bool dark : { false, true }) {
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // A new board for each theme, so that its first update is drawn without animation and the
        // unlocking is not remembered from the pass before.
        view = AchievementBoardView::make();
        view->setWindow(true, 2);
        view->setDark(dark);
        view->setSize({ 500, 474 });
        media.set(40);
        const Palette palette(dark, accent, 2);
        auto page = platform::Layer::make();
        page->setFrame({ 0, 0, 500, 474 });
        page->setBackgroundColor(palette.page);
        page->addSublayer(view->root());
        const auto render = [&](double t) { return platform::LayerRenderer::render(*page, t, { 500, 474 }, 2); };
        const auto sticker = [&](int index) {
            const QRectF card = view->geometry().card(index);
            return QRectF(card.center().x() - 15, card.top() + 46 - 15, 30, 30);
        };

        show(board(earned, { 7 }));
        const QImage grid = render(40);
        EXPECT_TRUE(grid.save(folder + QStringLiteral("/board-grid") + suffix));
        EXPECT_GT(colourful(grid, sticker(0)), 0.2);
        EXPECT_LT(colourful(grid, sticker(2)), 0.02); // locked: the faint silhouette
        // The new card's strip carries "NEW" in the accent at its right.
        const QRectF strip = view->geometry().card(6).adjusted(70, 0, 0, 0);
        EXPECT_GT(colourful(grid, QRectF(strip.topLeft(), QSizeF(strip.width(), 24))), 0.01);

        // Card 12 unlocked in front of the user, 0.25 s into the slap.
        show(board(earned + QSet<int> { 12 }, { 7, 12 }));
        const QImage unlocking = render(40.25);
        EXPECT_TRUE(unlocking.save(folder + QStringLiteral("/board-grid-unlocking") + suffix));
        // The card has 232 by 300 pixels, 69,600 in all, so 2000 is about 3 % of it. Card 1 must
        // not differ in a single pixel: an unlock elsewhere leaves it alone.
        EXPECT_GT(differing(unlocking, grid, view->geometry().card(11)), 2000);
        EXPECT_EQ(differing(unlocking, grid, view->geometry().card(0)), 0);
        // Both clocks move on from the unlock before the layout changes; the flight then starts at
        // media time 42.
        advance(1.5);
        media.set(42);

        // Into the showcase: 0.2 s into the flight, and landed.
        show(board(earned + QSet<int> { 12 }, { 7, 12 }), AchievementsLayout::showcase);
        const QImage flying = render(42.2);
        EXPECT_TRUE(flying.save(folder + QStringLiteral("/board-showcase-flying") + suffix));
        advance(0.62);
        const QImage landed = render(44);
        EXPECT_TRUE(landed.save(folder + QStringLiteral("/board-showcase") + suffix));
        const QRectF shelf = view->geometry().shelf();
        EXPECT_GT(differing(flying, landed, shelf), 5000);
        // Landed: the tiles of unlocked badges show their stickers in the shelf.
        EXPECT_GT(colourful(landed, view->geometry().tile(0).adjusted(12, 12, -12, -12)), 0.1);
        EXPECT_LT(colourful(landed, view->geometry().tile(2).adjusted(12, 12, -12, -12)), 0.02);
        EXPECT_EQ(view->preview()->number, 12);
        EXPECT_GT(colourful(landed, view->geometry().preview().adjusted(50, 30, -50, -140)), 0.2);
        advance(2);
    }
}

} // namespace
} // namespace veltrin
