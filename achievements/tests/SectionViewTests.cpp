// The achievements section in QML over earned badges in a store and the
// real sticker art: the header's count, the board's height in both layouts,
// the accessibility children over the cards and tiles, a tile's button
// pinning it, the layout switch writing the setting, and renders at the
// window's scale, light and dark, to look at.

#include "achievements/AchievementBoard.hpp"
#include "achievements/Achievements.hpp"
#include "achievements/AchievementsLayout.hpp"
#include "achievements/AchievementsQml.hpp"
#include "achievements/AchievementsSectionState.hpp"
#include "achievements/Stickers.hpp"
#include "insights/InsightsPage.hpp"
#include "insights/tests/ViewFixtures.hpp"
#include "platform/core/Defaults.hpp"
#include "store/Dataset.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/QmlFixture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// References the statically linked Insights module so that the linker keeps it and the QML import
// in the last test can find it. The macro stands outside the namespace because it names a global
// symbol.
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)

namespace veltrin {
namespace {

using testing::finish;
using testing::waitUntil;

// The registered objects live for the whole program, as the composition
// root's do: rules 1, 10 and 12 earned, 10 of them unseen.
struct Registered {
    // The steps depend on their order: earn and review the first badges, earn one more that stays
    // unseen, draw the stickers, and only then register the objects, so no view meets a
    // half-prepared set.
    Registered()
    {
        Tally tally;
        tally.seconds = 36000;
        tally.words = 100000;
        tally.silentSeconds = 4;
        tally.silentWords = 6;
        tally.silentTakes = 1;
        answer = tally;
        EXPECT_TRUE(finish(badges.check(false)));
        // Marks rules 1, 10 and 12 as seen. Done after the second check instead, it would take in
        // rule 5 too, and no badge would be left to show as new.
        badges.review();
        // The callback returns the stored answer, not this local tally, so the change counts only
        // once it is assigned again below.
        tally.activeDays = 3;
        tally.longestRun = 3;
        answer = tally;
        EXPECT_TRUE(finish(badges.check(false))); // rule 5, unseen
        QStringList emoji;
        for (const Achievement::Rule& rule : Achievement::rules())
            emoji.append(rule.emoji());
        stickers.prepare(emoji);
        // Drawing goes on after prepare returns, so this turns the event loop until all twelve are
        // there. The long limit leaves room for drawing real emoji on a slow machine.
        EXPECT_TRUE(waitUntil([this] { return stickers.drawn().size() == 12; }, std::chrono::seconds(60)));
        registerAchievementsQmlTypes(badges, stickers, defaults);
    }

    QTemporaryDir folder;
    Dataset store { folder.path() };
    // Empty until the constructor fills it, which it does before the first check asks for it.
    std::optional<Tally> answer;
    Achievements badges { store.container(),
        [this](const QString&, const QString&, std::stop_token) { return answer; } };
    Stickers stickers;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
};

// Kept to the end of the program, past the application object.
Registered& registered()
{
    // Built on first use, when a test is already running. The object is never deleted, so no Qt
    // destructor runs during the program's exit.
    static Registered* objects = new Registered;
    return *objects;
}

// All tests share the registered badges, stickers and defaults, so what one test does to them
// reaches the next. The constructor resets the layout, but not which badges have been reviewed; a
// test must not assume that rule 5 is still new.
class SectionView : public testing::QmlFixture {
protected:
    SectionView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        // Every test starts from the settings of a new user.
        registered().defaults.remove(achievementsLayout::key);
        // No assistive client is connected during a test, so accessibility is switched on by hand,
        // before any QML is loaded.
        QAccessible::setActive(true);
    }

    QQuickItem* section(bool dark)
    {
        return load(QStringLiteral("import Veltrin.Achievements\nAchievementsSection { width: 500 }"), dark);
    }

    // Gives null when the property is missing or holds another type, so tests assert on the result
    // before using it.
    static AchievementsSectionState* stateOf(QQuickItem* section)
    {
        return section->property("sectionModel").value<AchievementsSectionState*>();
    }

    static AchievementBoard* boardOf(QQuickItem* section)
    {
        return qobject_cast<AchievementBoard*>(section->property("board").value<QObject*>());
    }

    // The invisible items laid over the board's cards or tiles.
    static QList<QQuickItem*> children(AchievementBoard& board)
    {
        QList<QQuickItem*> items;
        for (QQuickItem* child : board.childItems()) {
            // Items without a width are helpers rather than overlays, and counting them would
            // break the expected twelve and shift the indexes the tests use.
            if (child->width() > 0)
                items.append(child);
        }
        return items;
    }

    testing::TemporaryHome home;
};

// The share of pixels in `rect` (device pixels) that are far from grey.
double colourful(const QImage& image, const QRect& rect)
{
    // Saturation runs from 0 to 255, so a pixel counts as vivid above roughly a third. QRect's
    // bottom and right are inclusive, hence the <= in both loops, and the visited pixels match the
    // area divided by below. The rectangle must not be empty and must lie inside the image.
    int vivid = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            vivid += image.pixelColor(x, y).hsvSaturation() > 90;
    return double(vivid) / (rect.width() * rect.height());
}

TEST_F(SectionView, showsTheCountAndTheGridWithAnElementOverEachCard)
{
    for (const bool dark : { false, true }) {
        QQuickItem* view = section(dark);
        ASSERT_TRUE(view);
        AchievementsSectionState* state = stateOf(view);
        AchievementBoard* board = boardOf(view);
        ASSERT_TRUE(state && board);
        // Rules 1, 5, 10 and 12.
        EXPECT_EQ(state->unlocked(), 4);
        EXPECT_EQ(state->countLabel(), QStringLiteral("4 of 12 unlocked"));
        EXPECT_EQ(state->layoutName(), QStringLiteral("grid"));
        // Twelve cards in rows of four make three rows: 3 * 150 + 2 * 12 = 474.
        EXPECT_EQ(board->implicitHeight(), 474);
        EXPECT_GE(view->implicitHeight(), 474 + 12 + 20);
        EXPECT_EQ(board->view().cards().size(), 12u);
        // The card is looked up by rule number and the rules by position from zero, so 5 on this
        // line matches index 4 on the next.
        EXPECT_EQ(board->view().cards().at(5)->sticker.art,
            registered().stickers.drawn().value(Achievement::rules()[4].emoji()));

        const QList<QQuickItem*> items = children(*board);
        ASSERT_EQ(items.size(), 12);
        // The fifth card opens the second row, at y = 150 + 12 = 162. Four cards of 116 with three
        // gaps of 12 fill the width of 500.
        EXPECT_EQ(QRectF(items[4]->position(), items[4]->size()), QRectF(0, 162, 116, 150));
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(items[0]);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->role(), QAccessible::StaticText);
        EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Baby steps. First take without a sound"));
        // A locked card gives away neither its title nor its rule to a screen reader.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(items[1])->text(QAccessible::Name),
            QStringLiteral("Locked achievement"));

        const QImage image = render(*view, dark, QStringLiteral("section-grid"));
        const double scale = image.devicePixelRatio();
        const QPointF boardOrigin = board->mapToScene({ 0, 0 });
        // Finds the patch of the render where a card's sticker lies. The card's rectangle is in
        // board coordinates, so the board's origin is added, and the result is multiplied by the
        // scale because the image is measured in device pixels. For card 0 this is a 30-point
        // square around (58, 46) on the board.
        const auto spot = [&](int index) {
            const QRectF card = board->view().geometry().card(index);
            const QPointF centre = boardOrigin + QPointF(card.center().x(), card.top() + 46);
            return QRect(
                int((centre.x() - 15) * scale), int((centre.y() - 15) * scale), int(30 * scale), int(30 * scale));
        };
        EXPECT_GT(colourful(image, spot(0)), 0.2) << "the chick's sticker";
        EXPECT_LT(colourful(image, spot(1)), 0.02) << "a locked card's silhouette";
    }
}

// The accessible element named `name` under `root`, depth first.
QAccessibleInterface* accessible(QQuickItem* root, const QString& name)
{
    // An item without an accessible interface is passed over, but its children are still searched
    // below. The first match wins, so a name used twice gives the element that comes first in the
    // tree.
    if (QAccessibleInterface* self = QAccessible::queryAccessibleInterface(root);
        self && self->text(QAccessible::Name) == name)
        return self;
    for (QQuickItem* child : root->childItems()) {
        if (QAccessibleInterface* found = accessible(child, name))
            return found;
    }
    return nullptr;
}

TEST_F(SectionView, switchesTheLayoutFromItsButtonsAndMarksTheSelectedOne)
{
    QQuickItem* view = section(false);
    ASSERT_TRUE(view);
    AchievementsSectionState* state = stateOf(view);
    QAccessibleInterface* grid = accessible(view, QStringLiteral("Grid"));
    QAccessibleInterface* showcase = accessible(view, QStringLiteral("Showcase"));
    // Checks the pointers before they are used; the action interface is what lets the test press a
    // button as a screen reader would.
    ASSERT_TRUE(grid && showcase && grid->actionInterface());
    EXPECT_TRUE(grid->state().selected);
    EXPECT_FALSE(showcase->state().selected);
    ASSERT_TRUE(accessible(view, QStringLiteral("Layout")));
    QAccessibleInterface* count = accessible(view, QStringLiteral("4 of 12 unlocked"));
    ASSERT_TRUE(count);
    // The number and the words after it are drawn apart but must be read as one element, so
    // nothing may be exposed beneath it.
    EXPECT_EQ(count->childCount(), 0);

    grid->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(state->isHolding()); // the selected one: nothing
    showcase->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(state->layoutName(), QStringLiteral("showcase"));
    EXPECT_TRUE(accessible(view, QStringLiteral("Showcase"))->state().selected);
    accessible(view, QStringLiteral("Grid"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(state->layoutName(), QStringLiteral("grid"));
}

TEST_F(SectionView, switchesToTheShowcaseWhoseTileButtonsPin)
{
    QQuickItem* view = section(false);
    ASSERT_TRUE(view);
    AchievementsSectionState* state = stateOf(view);
    AchievementBoard* board = boardOf(view);
    // Taken in the grid, since the view has to keep this height for a while after the switch.
    const double before = view->implicitHeight();
    state->pick(QStringLiteral("showcase"));
    EXPECT_EQ(registered().defaults.string(QStringLiteral("achievementsLayout")), QStringLiteral("showcase"));
    EXPECT_EQ(board->implicitHeight(), 234);
    // The board has already shrunk to 234, yet the section keeps its old height, so what lies
    // below it on a page does not jump.
    EXPECT_EQ(view->implicitHeight(), before); // held
    // There is no fake clock here, so this waits in real time through the 0.6 s hold and the 0.35
    // s ease. Only then may the view be shorter.
    ASSERT_TRUE(waitUntil([&] { return !state->isHolding() && !state->isEasing(); }));
    EXPECT_LT(view->implicitHeight(), before);

    const QList<QQuickItem*> items = children(*board);
    ASSERT_EQ(items.size(), 12);
    // The seventh tile belongs to rule 7, which is not earned, so this also shows that a locked
    // tile can be pinned.
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(items[6]);
    ASSERT_TRUE(tile && tile->actionInterface());
    EXPECT_EQ(tile->role(), QAccessible::Button);
    // The resting achievement is the last new one (rule 5, while the first
    // section shown has not reviewed it), else the last unlocked one.
    EXPECT_EQ(board->view().preview()->number, state->fresh().contains(5) ? 5 : 12);
    tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(board->view().pinned(), 7);
    EXPECT_EQ(board->view().preview()->number, 7);
    // The render must not catch the board in the middle of an animation.
    ASSERT_TRUE(waitUntil([&] { return !board->isRunning(); }));
    const QImage image = render(*view, false, QStringLiteral("section-showcase"));
    EXPECT_GT(inkedPixels(image), 20000);
    state->pick(QStringLiteral("grid"));
}

TEST_F(SectionView, handsTheBoardThePointerAndTheWheelItCannotFollowToThePage)
{
    // Narrower than in the other tests: the wheel steps below need tiles that overflow the board
    // by at least 35 points.
    QQuickItem* view = load(QStringLiteral("import Veltrin.Achievements\nAchievementsSection { width: 378 }"), false);
    ASSERT_TRUE(view);
    AchievementBoard* board = boardOf(view);
    stateOf(view)->pick(QStringLiteral("showcase"));
    ASSERT_EQ(board->view().layout(), AchievementsLayout::showcase);
    QQuickWindow* window = view->window();
    // Events are sent to the window, so points on the board must first be turned into scene
    // coordinates.
    const auto scene = [&](QPointF point) { return board->mapToScene(point); };

    // Sends one wheel event over the board and reports whether it was accepted. Delivery is
    // synchronous, so the scroll position can be read right after. An event left unaccepted is
    // free to go on to the page.
    const auto wheel = [&](QPoint angle, QPoint pixels) {
        QWheelEvent event(scene({ 60, 60 }), window->mapToGlobal(scene({ 60, 60 })), pixels, angle, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    };
    // 120 is one notch of an ordinary wheel, and a negative value scrolls forward.
    EXPECT_TRUE(wheel({ 0, -120 }, {}));
    EXPECT_EQ(board->view().scroll(), 10); // one line, 10 points
    // The event carries both deltas. The pixels win: 10 + 25 = 35, where the notch would have
    // given 20.
    EXPECT_TRUE(wheel({ 0, -120 }, { 0, -25 }));
    EXPECT_EQ(board->view().scroll(), 35); // the pixel delta when there is one
    // Ten notches back would be 100 points, but only 35 are left, so the scroll stops at 0. The
    // event still counts as used because the board moved.
    EXPECT_TRUE(wheel({ 0, 1200 }, {}));
    EXPECT_EQ(board->view().scroll(), 0);
    EXPECT_FALSE(wheel({ 0, 120 }, {})); // at the top: the page scrolls

    // Index 3 is the fourth tile, so the peeked, pinned and replayed number is 4.
    const QPointF tile = board->view().geometry().tile(3).center();
    // A move with no button down only peeks at the tile; pinning it takes the press and release
    // that follow.
    QMouseEvent move(QEvent::MouseMove, scene(tile), scene(tile), window->mapToGlobal(scene(tile)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    EXPECT_EQ(board->view().peeked(), 4);
    // The release still names the left button as its cause, but the held buttons are already
    // empty, as in a real click.
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent click(type, scene(tile), scene(tile), window->mapToGlobal(scene(tile)), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &click);
    }
    EXPECT_EQ(board->view().pinned(), 4);

    // Collects every replay, so the comparison below checks both the tile's number and that the
    // whole sequence replays once, not once for each press.
    QList<int> replayed;
    QObject::connect(board, &AchievementBoard::replay, [&](int number) { replayed.append(number); });
    // As the application sends a double click: the second press, then the double click.
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease }) {
        QMouseEvent click(type, scene(tile), scene(tile), window->mapToGlobal(scene(tile)), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &click);
    }
    EXPECT_EQ(replayed, QList<int> { 4 });
    stateOf(view)->pick(QStringLiteral("grid"));
}

TEST_F(SectionView, standsAtTheFootOfTheInsightsPage)
{
    testing::EmptyIcons icons;
    // The page borrows the icons declared above it, and the views borrow the page, so the icons
    // must outlive the page and the page the views.
    InsightsPage page { icons.icons, appearance(), QStringLiteral("en_US") };
    page.setAccent(QColor(255, 45, 85));
    page.setStatistics(testing::fullYear());
    // Has to be set before loading, because the QML below looks up this name while it is being
    // created.
    engine->rootContext()->setContextProperty(QStringLiteral("insightsPage"), &page);
    // The section is passed as a component without a width of its own, so the width checked
    // further down comes from the page's layout.
    QQuickItem* root = load(QStringLiteral("import QtQuick\nimport Veltrin.Insights\nimport Veltrin.Achievements\n"
                                           "InsightsView { width: 680; height: 1500; page: insightsPage\n"
                                           "    achievements: Component { AchievementsSection {} } }"),
        false);
    ASSERT_TRUE(root);
    auto* shares = root->findChild<QQuickItem*>(QStringLiteral("shares"));
    auto* block = root->findChild<QQuickItem*>(QStringLiteral("achievements"));
    ASSERT_TRUE(shares && block);
    // The section may take a few turns of the event loop to load and lay out. A block taller than
    // the 474 of the grid shows that the header is there as well as the board.
    ASSERT_TRUE(waitUntil([&] { return block->height() > 474; }));
    // Directly below the shares, with a gap of 16.
    EXPECT_EQ(block->y(), shares->y() + shares->height() + 16);
    EXPECT_EQ(block->width(), 680 - 32);
    auto* section = block->property("item").value<QQuickItem*>();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->width(), 680 - 32);
    EXPECT_EQ(boardOf(section)->view().cards().size(), 12u);
    const QImage image = render(*root, false, QStringLiteral("insights-page-achievements"));
    // The sticker of the first card again: 58 is half of a 116-wide card and 46 its depth below
    // the top. The point is scaled to device pixels, while the sampled square is 30 device pixels
    // whatever the scale.
    const QPointF chick = boardOf(section)->mapToScene({ 58, 46 }) * image.devicePixelRatio();
    EXPECT_GT(colourful(image, QRect(chick.toPoint() - QPoint(15, 15), QSize(30, 30))), 0.2);
    windows.clear(); // the views go before the page
}

} // namespace
} // namespace veltrin
