/*
 * Loads the insights views from small QML snippets and checks them in three ways: by the models'
 * state, by the geometry of the item tree and by pixels of a rendered image. The fixtures own the
 * models and put them in the QML root context, so a test changes a model from C++ and then looks
 * at what the view made of it. Because views refer to those models, the windows are cleared before
 * the models are destroyed. Animations are either moved by hand on a stepped clock or waited for
 * in the event loop. Images are named with their theme-independent subject and the window's scale.
 */
#include "insights/ActivityCanvas.hpp"
#include "insights/HistoryHeaderModel.hpp"
#include "insights/InsightsPage.hpp"
#include "insights/RollingDigits.hpp"
#include "insights/StatisticsEscapeKey.hpp"
#include "insights/TimelineRowModel.hpp"
#include "insights/tests/SteppedAnimations.hpp"
#include "insights/tests/ViewFixtures.hpp"
#include "platform/text/Formats.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeWallClock.hpp"
#include "tests/support/Pixels.hpp"
#include "tests/support/QmlFixture.hpp"
#include "ui/Surface.hpp"

#include <QKeyEvent>
#include <QMap>
#include <QQmlContext>
#include <QScopeGuard>
#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>

#include <gmock/gmock.h>

#include <functional>

// Refers to the statically linked plugin so that the linker keeps it; without the reference
// `import Veltrin.Insights` in the snippets below could find no module. The macro has to stand at
// global scope.
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)

using namespace veltrin;
using veltrin::testing::isNear;
using veltrin::testing::over;
using veltrin::testing::pixelsNear;

namespace {

// The page gets this as its accent, and the pixel checks then search for it. The expected colour
// is thus set here and does not depend on a system accent.
const QColor pink(255, 45, 85);

// The scale in a PNG's name: the scaled run and the plain one write apart.
QString suffix(QQuickItem& item)
{
    // The number is formatted without trailing zeros: a ratio of 2 gives "@2x" and 1.5 gives
    // "@1.5x". The item must already be in a window.
    return QStringLiteral("@%1x").arg(item.window()->effectiveDevicePixelRatio());
}

// Holds one page for the whole test while views come and go: a test that loads the page twice, for
// light and dark, shows the same models both times. Selection and hover are therefore state that a
// pass may inherit from the one before it.
class Render : public veltrin::testing::QmlFixture {
protected:
    Render()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        // The name has to be in the context before a snippet is loaded, because the snippet's
        // bindings look it up then. The context does not take ownership; `page` stays a member of
        // the fixture.
        engine->rootContext()->setContextProperty(QStringLiteral("insightsPage"), &page);
    }
    // The views go before the page they show.
    ~Render() override { windows.clear(); }

    QQuickItem* loadPage(bool dark)
    {
        // Accent and statistics go in before the view is created, so its first state is already
        // built from the data and no change from an empty page has to settle.
        page.setAccent(pink);
        page.setStatistics(statistics);
        return load(
            QStringLiteral("import Veltrin.Insights\nInsightsView { width: 680; height: 860; page: insightsPage }"),
            dark);
    }
    // The colour of window pixels at `point` of `item`.
    static QColor at(const QImage& image, QQuickItem& item, const QPointF& point)
    {
        // Item coordinates are in points while the image is in device pixels. A scene position of
        // (10, 20) at a ratio of 2 is read at pixel (20, 40); fractions are cut off, not rounded.
        const double scale = item.window()->effectiveDevicePixelRatio();
        const QPointF scene = item.mapToScene(point) * scale;
        return image.pixelColor(int(scene.x()), int(scene.y()));
    }
    template <typename T> static T* find(QQuickItem& root)
    {
        // Searches all descendants and takes the first of the type. A miss records a failure but
        // does not end the test, so callers assert on the pointer before they go on.
        auto* found = root.findChild<T*>();
        EXPECT_TRUE(found);
        return found;
    }
    static QQuickItem* named(QQuickItem& root, const char* name)
    {
        // Looks an item up by its `objectName`, which ties these tests to the names given in QML.
        // The name is added to the failure message, since a null pointer alone would not tell
        // which lookup missed.
        auto* found = root.findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Declared ahead of `page`, which is constructed with a reference into it; members are
    // destroyed in reverse, so the icons also outlive the page.
    veltrin::testing::EmptyIcons icons;
    // The tests also read days, totals and `today` from here to work out what the page should
    // show, instead of writing those values down.
    Statistics statistics = veltrin::testing::fullYear();
    InsightsPage page { icons.icons, appearance(), QStringLiteral("en_US") };
};

TEST_F(Render, pageOverAFullYearShowsItsThreeBlocks)
{
    for (const bool dark : { false, true }) {
        QQuickItem* root = loadPage(dark);
        ASSERT_TRUE(root);
        const QImage image = render(*root, dark, QStringLiteral("insights-page") + suffix(*root));
        auto* canvas = find<ActivityCanvas>(*root);
        ASSERT_TRUE(canvas);
        const HeatmapModel& heatmap = *page.heatmap();
        // The busiest day is drawn in the accent; a day without dictation in the control shade.
        int busiest = -1, blank = -1;
        // Starting at zero with a strict comparison means that an empty day cannot become the
        // busiest, and that the first of several equal days is kept.
        double most = 0;
        for (std::size_t i = 0; i < heatmap.cells().size(); ++i) {
            // A slot of the grid may hold no day at all, so the cell is tested before its total is
            // read.
            const auto& cell = heatmap.cells()[i];
            if (cell && cell->total().seconds > most) {
                most = cell->total().seconds;
                busiest = int(i);
            }
            // Today is passed over even if it has no dictation. There is no early exit, so the
            // last matching day is the one sampled.
            if (cell && cell->total().seconds == 0 && cell->id != statistics.today)
                blank = int(i);
        }
        // Both indexes start at -1 for "not found" and are used for geometry below, so the test
        // has to stop here if the data lacks either kind of day.
        ASSERT_GE(busiest, 0);
        ASSERT_GE(blank, 0);
        // The model works out its squares from a width that is passed in. Using the canvas's own
        // width makes the computed rectangles coincide with the drawn ones.
        const double width = canvas->width();
        // With a side above 8 points, the centre sampled next lies more than 4 points from every
        // edge, clear of antialiased borders.
        EXPECT_GT(heatmap.grid().cell(width), 8);
        EXPECT_TRUE(isNear(at(image, *canvas, heatmap.cellRect(busiest, width).center()), pink, 8));
        // The expected shade is built in the order of the layers: fill over page gives the card,
        // and control over that card gives an empty day's square.
        const QColor card = over(Surface::color(Surface::Name::fill, dark), Surface::color(Surface::Name::page, dark));
        EXPECT_TRUE(isNear(at(image, *canvas, heatmap.cellRect(blank, width).center()),
            over(Surface::color(Surface::Name::control, dark), card), 8));
        // The shares list five rows and keeps the window's height; the rows lie inside the card.
        EXPECT_EQ(page.shares()->rowCount(), 5);
        // The three blocks stand in order, 16 points apart.
        auto* overview = named(*root, "overview");
        auto* activity = named(*root, "activity");
        auto* shares = named(*root, "shares");
        ASSERT_TRUE(overview && activity && shares);
        EXPECT_DOUBLE_EQ(activity->y(), overview->y() + overview->height() + 16);
        EXPECT_DOUBLE_EQ(shares->y(), activity->y() + activity->height() + 16);
        // The lower edge is mapped to the scene because `y()` is relative to the parent; 860 is
        // the height the page was loaded with.
        EXPECT_LT(shares->mapToScene({ 0, shares->height() }).y(), 860);
        // The overview's time chart shows capsules in the accent.
        const QImage chart = image.copy(QRect(
            (named(*root, "timeChart")->mapToScene({ 0, 0 }) * root->window()->effectiveDevicePixelRatio()).toPoint(),
            QSize(int(named(*root, "timeChart")->width()), int(named(*root, "timeChart")->height()))));
        EXPECT_GT(pixelsNear(chart, chart.rect(), pink, 10), 20);
    }
}

TEST_F(Render, heatmapWithAHoveredAndASelectedDayShowsOutlinesAndTheDayTooltip)
{
    for (const bool dark : { false, true }) {
        QQuickItem* root = loadPage(dark);
        ASSERT_TRUE(root);
        auto* canvas = find<ActivityCanvas>(*root);
        ASSERT_TRUE(canvas);
        HeatmapModel& heatmap = *page.heatmap();
        const double width = canvas->width();
        // Collects the cells with dictation in grid order, so positions in this list pick days
        // that are known to be drawn as busy.
        std::vector<int> busy;
        for (std::size_t i = 0; i < heatmap.cells().size(); ++i) {
            if (heatmap.cells()[i] && heatmap.cells()[i]->total().seconds > 0)
                busy.push_back(int(i));
        }
        // Guarantees that the two picks differ: even with 41 entries they are numbers 13 and 20 of
        // the list.
        ASSERT_GT(busy.size(), 40u);
        const int selected = busy[busy.size() / 3];
        const int hovered = busy[busy.size() / 2];
        const QDate day = heatmap.cells()[std::size_t(selected)]->id;
        // The page outlives the view, so in the dark pass this day may still be selected from the
        // light one; it is selected only if it is not.
        if (heatmap.selected() != day)
            heatmap.select(day);
        // Drives the hover through the model with a point in canvas coordinates, so no mouse event
        // has to be delivered to the window.
        heatmap.hoverAt(heatmap.cellRect(hovered, width).center(), width);
        ASSERT_TRUE(heatmap.hovered());
        ASSERT_TRUE(page.tooltips()->showsDay()) << heatmap.marks().size();
        // The image must not be taken while the card is still fading in, or the plate's colour
        // would be mixed with the heatmap behind it.
        ASSERT_TRUE(veltrin::testing::waitUntil([&] { return named(*root, "tooltipCard")->opacity() == 1.0; }));
        const QImage image = render(*root, dark, QStringLiteral("insights-heatmap-hovered") + suffix(*root));
        EXPECT_EQ(heatmap.marks().size(), 3);

        // The outline lies just outside the selected day's square.
        // The outline lies in the gap just outside the selected day's square,
        // where an unmarked day shows only the card.
        const auto inkAbove = [&](int index) {
            const double scale = root->window()->effectiveDevicePixelRatio();
            const QRectF square = heatmap.cellRect(index, width);
            // The strip starts 1.2 points above the square and ends at its top edge. It is inset
            // by 3 points on the left and right, which leaves the corners out.
            const QPointF from = canvas->mapToScene({ square.left() + 3, square.top() - 1.2 }) * scale;
            const QPointF to = canvas->mapToScene({ square.right() - 3, square.top() }) * scale;
            return pixelsNear(image, QRect(from.toPoint(), QPoint(int(to.x()), int(to.y()))), pink, 40);
        };
        // The strip is the square's width less twice 3 points, and at least one pixel per point
        // must be pink. For a square of 11 points that asks for 5 pixels.
        EXPECT_GE(inkAbove(selected), int(heatmap.grid().cell(width) - 6));
        int blank = 0;
        // Skips slots without a day as well as busy days. The fixture's year has to contain an
        // empty day for this search to end.
        while (!heatmap.cells()[std::size_t(blank)] || heatmap.cells()[std::size_t(blank)]->total().seconds > 0)
            ++blank;
        EXPECT_EQ(inkAbove(blank), 0);
        // The tooltip stands 12 points above the hovered day, centred on it, on its plate.
        auto* card = named(*root, "tooltipCard");
        const QPointF hoveredCorner = canvas->mapToScene(heatmap.cellRect(hovered, width).topLeft());
        const QPointF cardBottom = card->mapToScene({ card->width() / 2, card->height() });
        // The tolerance is a little more than the half point by which a position can move when it
        // is rounded to a whole one.
        EXPECT_NEAR(cardBottom.y(), hoveredCorner.y() - 12, 0.6);
        EXPECT_NEAR(cardBottom.x(), hoveredCorner.x() + heatmap.cellRect(hovered, width).width() / 2, 0.6);
        // The expected text is formatted at noon, because midnight does not exist on some days
        // when the clocks change.
        EXPECT_EQ(page.tooltips()->day()->dateText(),
            platform::text::formatDate(
                QDateTime(heatmap.cells()[std::size_t(hovered)]->id, QTime(12, 0)), QStringLiteral("EEEMMMd"), {}));
        EXPECT_DOUBLE_EQ(card->width(), 216);
        // Samples 4 points above the card's lower edge, on its centre line.
        const QColor plate = at(image, *card, { card->width() / 2, card->height() - 4 });
        StatisticsStyle style(appearance());
        QColor translucent = style.tooltipPlate();
        // At 0.9 the backdrop contributes a tenth of the colour, which can shift a channel by up
        // to about 26 of 255. Hence the tolerance of 40 below, against 8 for the opaque squares
        // above.
        translucent.setAlphaF(0.9f);
        EXPECT_TRUE(isNear(plate, translucent, 40)) << plate.name().toStdString();
        // Ends the hover before the next pass. The tooltip is allowed to take a moment to go, so
        // its state is waited for.
        heatmap.leave();
        EXPECT_TRUE(veltrin::testing::waitUntil([&] { return !page.tooltips()->showsDay(); }));
    }
}

// Picking a day eases the page into it over 0.18 s on the animation clock:
// halfway there every eased value stands halfway (ease-in-out is symmetric),
// and at the end on its new value. With reduce motion the page shows the new
// day at once.
TEST_F(Render, pickingADayEasesThePageIntoItUnlessMotionIsReduced)
{
    // Asks the test's own engine for the singleton, so the override set here reaches the same
    // instance that the loaded views are bound to.
    auto* reduce
        = engine->singletonInstance<platform::ReduceMotion*>(qmlTypeId("Veltrin.Platform.Ui", 1, 0, "ReduceMotion"));
    ASSERT_TRUE(reduce);
    // A failed ASSERT returns from the test at once; the guard lifts the override on that path
    // too, so that later tests do not inherit it.
    const auto restore = qScopeGuard([reduce] { reduce->setOverride(std::nullopt); });
    const AppBreakdown window = statistics.breakdown(std::nullopt);
    // Gives the position of an application in the window's list, or -1 if it is not listed there.
    const auto rank = [&](const QString& id) {
        for (qsizetype i = 0; i < window.apps.size(); ++i) {
            if (window.apps[i].id == id)
                return int(i);
        }
        return -1;
    };
    // A day of one application that the window ranks below the first, and a
    // second busy day; neither is today.
    std::optional<QDate> single, other;
    for (const auto& [day, activity] : statistics.days.asKeyValueRange()) {
        // Today is left out along with the empty days, so neither pick can be the current day.
        if (day == statistics.today || !(activity.total().seconds > 0))
            continue;
        // A rank above 0 rules out both the first application and an unlisted one at -1. The
        // chosen row therefore has to move up when its day is picked, which gives the test a
        // distance to measure.
        if (!single && activity.apps.size() == 1 && rank(activity.apps.begin().key()) > 0)
            single = day;
        else if (!other && activity.apps.size() > 1)
            other = day;
    }
    ASSERT_TRUE(single && other);
    const QString app = statistics.days.value(*single).apps.begin().key();
    const int from = rank(app);
    const QString leaver = window.apps[0].id; // listed for the window, not on that day

    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced ? "reduce motion" : "motion");
        reduce->setOverride(reduced);
        // Created before the view is loaded, so that the view's animations start on this clock and
        // move only by the steps given below.
        veltrin::testing::SteppedAnimations clock;
        if (page.heatmap()->selected())
            page.heatmap()->clearSelection();
        QQuickItem* root = loadPage(false);
        ASSERT_TRUE(root);
        clock.step(1000); // the cards' first states settle
        auto* shares = named(*root, "shares");
        auto* detail = shares->findChild<QQuickItem*>(QStringLiteral("detail"));
        ASSERT_TRUE(detail);
        const auto rows = [&] {
            // Rows given up with `deleteLater` would still be children until their deletion is
            // delivered. Flushing it first keeps finished rows out of the result.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QMap<QString, QQuickItem*> found;
            // The content item may hold other children besides rows, hence the check of the name.
            // The map sorts by application id, so the comparisons of `keys()` below test which
            // rows exist, not their order on screen.
            for (auto* row : named(*shares, "shareRows")->property("contentItem").value<QQuickItem*>()->childItems()) {
                if (row->objectName() == QStringLiteral("shareRow"))
                    found.insert(row->property("appId").toString(), row);
            }
            return found;
        };
        const auto bar = [](QQuickItem* row) { return row->findChild<QQuickItem*>(QStringLiteral("bar")); };
        ASSERT_EQ(rows().size(), 5);
        QQuickItem* row = rows().value(app);
        ASSERT_TRUE(row);
        // The bar's parent is its track, so this width is what a share of 100 % fills.
        const double track = bar(row)->parentItem()->width();
        const double before = bar(row)->width();
        // Before a day is picked, the share is the application's part of the whole window's time.
        EXPECT_DOUBLE_EQ(before, SharesModel::barWidth(window.apps[from].usage.seconds / window.total.seconds, track));
        // Rows are 33 points apart: an application of rank 2 starts at 66.
        EXPECT_DOUBLE_EQ(row->y(), from * 33.0);

        page.heatmap()->select(*single);
        // A step of zero lets the change take effect without moving the time, so the next checks
        // see the very start of the easing.
        clock.step(0);
        if (reduced) {
            EXPECT_FALSE(root->property("easingDay").toBool());
            EXPECT_EQ(rows().keys(), (QList<QString> { app, AppUsage::otherID })); // ids sort before the other-apps one
            // The day has a single application, so its share is the whole and the bar fills the
            // track.
            EXPECT_DOUBLE_EQ(bar(row)->width(), track);
            EXPECT_DOUBLE_EQ(row->y(), 0);
            EXPECT_DOUBLE_EQ(detail->opacity(), 1);
        } else {
            EXPECT_TRUE(root->property("easingDay").toBool());
            // 90 ms is half of the 180 ms easing. A bar going from 100 to 400 points would stand
            // at 250 here, and a row from rank 2 at 33.
            clock.step(90);
            EXPECT_TRUE(root->property("easingDay").toBool());
            EXPECT_NEAR(bar(row)->width(), (before + track) / 2, 0.01);
            EXPECT_NEAR(row->y(), from * 33.0 / 2, 0.01);
            // An application missing from the day keeps its row while it fades. It may be gone
            // only once the easing has ended, as the last check of this branch confirms.
            ASSERT_TRUE(rows().value(leaver));
            EXPECT_NEAR(rows().value(leaver)->opacity(), 0.5, 0.01);
            EXPECT_NEAR(detail->opacity(), 0.5, 0.01);
            render(*root, false, QStringLiteral("insights-day-easing") + suffix(*root));
            clock.step(90);
            EXPECT_FALSE(root->property("easingDay").toBool());
            EXPECT_DOUBLE_EQ(bar(row)->width(), track);
            EXPECT_DOUBLE_EQ(row->y(), 0);
            EXPECT_DOUBLE_EQ(detail->opacity(), 1);
            EXPECT_EQ(rows().keys(), (QList<QString> { app, AppUsage::otherID })); // ids sort before the other-apps one
        }
        // Compares the item itself, not just its id: had the row been rebuilt, it could not have
        // eased on from its old place and width.
        EXPECT_EQ(rows().value(app), row); // the row carried over

        // Moving on to another day fades the first one's outline out where it
        // stood and the new one's in.
        page.heatmap()->select(*other);
        clock.step(0);
        auto* canvas = find<ActivityCanvas>(*root);
        const auto outlines = [&](const char* name) {
            QList<QQuickItem*> found;
            for (auto* item : canvas->parentItem()->childItems()) {
                // Counts visible items only, so an outline that is kept but hidden passes for gone
                // just as a deleted one does.
                if (item->objectName() == QLatin1String(name) && item->isVisible())
                    found.append(item);
            }
            return found;
        };
        const auto outlineAt = [&](const QDate& day) -> QQuickItem* {
            // The day must lie on the grid, as its index is dereferenced unchecked. The outline
            // starts half a point outside the square: for a square at x = 40 it is expected at
            // 39.5.
            const QRectF square = page.heatmap()->cellRect(*page.heatmap()->index(day), canvas->width());
            for (auto* item : outlines("outline")) {
                if (item->x() == square.x() - 0.5 && item->y() == square.y() - 0.5)
                    return item;
            }
            return nullptr;
        };
        ASSERT_TRUE(outlineAt(*other));
        if (reduced) {
            EXPECT_TRUE(outlines("leavingOutline").isEmpty());
            EXPECT_DOUBLE_EQ(outlineAt(*other)->opacity(), 1);
        } else {
            // Two outlines exist at once during the change: the leaving one must still stand at
            // the first day while the new one appears at the second.
            ASSERT_EQ(outlines("leavingOutline").size(), 1);
            auto* leaving = outlines("leavingOutline").first();
            const QRectF square = page.heatmap()->cellRect(*page.heatmap()->index(*single), canvas->width());
            EXPECT_DOUBLE_EQ(leaving->x(), square.x() - 0.5);
            EXPECT_DOUBLE_EQ(leaving->y(), square.y() - 0.5);
            clock.step(90);
            EXPECT_NEAR(leaving->opacity(), 0.5, 0.01);
            EXPECT_NEAR(outlineAt(*other)->opacity(), 0.5, 0.01);
            clock.step(90);
            EXPECT_TRUE(outlines("leavingOutline").isEmpty());
            EXPECT_DOUBLE_EQ(outlineAt(*other)->opacity(), 1);
        }
        // Brings the shared page back to the whole window for the next pass. The windows are then
        // cleared while the stepped clock still exists, since it goes out of scope at the end of
        // this pass.
        page.heatmap()->clearSelection();
        clock.step(1000);
        windows.clear();
    }
}

TEST_F(Render, appTooltipShowsItsBars)
{
    for (const bool dark : { false, true }) {
        page.setAccent(pink);
        page.setStatistics(statistics);
        // Shows the overlay by itself in a plain item, with an empty `target` at a known place for
        // the tooltip to point at.
        QQuickItem* root
            = load(QStringLiteral("import QtQuick\nimport Veltrin.Insights\nItem { width: 400; height: 300\n"
                                  "Item { objectName: \"target\"; x: 180; y: 250; width: 40; height: 20 }\n"
                                  "TooltipOverlay { anchors.fill: parent; host: insightsPage.tooltips; "
                                  "icons: insightsPage.icons } }"),
                dark);
        ASSERT_TRUE(root);
        QQuickItem* target = named(*root, "target");
        page.tooltips()->publishApp(target, QStringLiteral("firefox"));
        ASSERT_TRUE(veltrin::testing::waitUntil([&] { return named(*root, "tooltipCard")->opacity() == 1.0; }));
        const QImage image = render(*root, dark, QStringLiteral("insights-app-tooltip") + suffix(*root));
        auto* card = named(*root, "tooltipCard");
        // The target begins at y = 250 and the card keeps 12 points of distance, so its lower edge
        // is expected at 238.
        EXPECT_NEAR(card->y() + card->height(), 250 - 12, 0.6);
        // The colour is read from the tooltip's model instead of being fixed here, so the check
        // follows whatever the model chose for this application.
        const QColor bars = page.tooltips()->app()->barColor();
        const QRectF chart(card->x(), card->y(), card->width(), card->height());
        EXPECT_GT(pixelsNear(image,
                      QRect((chart.topLeft() * root->window()->effectiveDevicePixelRatio()).toPoint(),
                          (chart.size() * root->window()->effectiveDevicePixelRatio()).toSize()),
                      bars, 12),
            28);
        // Withdrawn while the target still exists, so the page holds no tooltip for it when the
        // next pass loads a new view.
        page.tooltips()->withdraw(target);
    }
}

TEST_F(Render, escapeIsCaughtOnlyWhileActiveInItsOwnWindow)
{
    QQuickItem* root
        = load(QStringLiteral("import Veltrin.Insights\nStatisticsEscapeKey { width: 10; height: 10 }"), false);
    ASSERT_TRUE(root);
    auto* key = qobject_cast<StatisticsEscapeKey*>(root);
    ASSERT_TRUE(key);
    int dismissed = 0;
    QObject::connect(key, &StatisticsEscapeKey::dismissed, [&] { ++dismissed; });
    // Shift is set on purpose: the key has to be recognised with a modifier held as well.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    // `sendEvent` delivers at once, so the counter can be compared without running the event loop.
    // Before activation the same key must go unnoticed.
    QCoreApplication::sendEvent(key->window(), &escape);
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(key->isWatching());
    key->setActive(true);
    EXPECT_TRUE(key->isWatching());
    QCoreApplication::sendEvent(key->window(), &escape);
    EXPECT_EQ(dismissed, 1);
    QQuickWindow other;
    // Neither Escape in another window nor a different key in its own may count, so the total is
    // still 1 after both events.
    QCoreApplication::sendEvent(&other, &escape);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(key->window(), &letter);
    EXPECT_EQ(dismissed, 1);
    key->setActive(false);
    EXPECT_FALSE(key->isWatching());
}

TEST(RollingDigits, rollsTheChangedColumnsOnlyWhenTheValueChanges)
{
    RollingDigits digits;
    // Text and value are set separately, and `settle()` takes them up together. The first pair has
    // nothing to roll from, so the spring stays at rest.
    digits.setText(QStringLiteral("12 min"));
    digits.setValue(720);
    digits.settle();
    EXPECT_FALSE(digits.spring().isMoving());
    digits.setText(QStringLiteral("13 min"));
    digits.setValue(780);
    digits.settle();
    EXPECT_TRUE(digits.spring().isMoving());
    // The value rises from 720 to 780, so the digits roll in the positive direction.
    EXPECT_EQ(digits.direction(), 1);
    const auto columns = digits.columns();
    // One column for each character of "13 min", spaces included. The first keeps its "1" and
    // stands still, while the second goes from "2" to "3" and rolls.
    ASSERT_EQ(columns.size(), 6);
    EXPECT_FALSE(columns[0].toMap().value(QStringLiteral("rolls")).toBool());
    EXPECT_TRUE(columns[1].toMap().value(QStringLiteral("rolls")).toBool());
    EXPECT_EQ(columns[1].toMap().value(QStringLiteral("from")).toString(), QStringLiteral("2"));
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !digits.spring().isMoving(); }));

    digits.setText(QStringLiteral("13 minutes")); // same value: no roll
    digits.settle();
    EXPECT_FALSE(digits.spring().isMoving());

    // In immediate mode even a changed value, here 780 to 540, must not start the spring: the
    // progress is at its end straight away.
    digits.setImmediate(true);
    digits.setText(QStringLiteral("9 min"));
    digits.setValue(540);
    digits.settle();
    EXPECT_FALSE(digits.spring().isMoving());
    EXPECT_DOUBLE_EQ(digits.progress(), 1);
}

// Holds two row models with contrasting takes: a long one of two paragraphs that folds, and a
// short one without an application that does not. Both are built before any view and can be
// changed while one is shown.
class RowRender : public veltrin::testing::QmlFixture {
protected:
    RowRender()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        const QString text = QStringLiteral("Send the draft to the team before lunch so everyone can read it, and "
                                            "ask Priya whether the numbers in the second table still hold after "
                                            "the last change.\n\nThen book the room for Thursday.");
        first.setTake({ text, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("9:41"), QStringLiteral("Mon"),
            false, true, false });
        last.setTake({ QStringLiteral("Short one."), QString(), QStringLiteral("9:12"), {}, true, false, false });
        engine->rootContext()->setContextProperty(QStringLiteral("firstRow"), &first);
        engine->rootContext()->setContextProperty(QStringLiteral("lastRow"), &last);
        engine->rootContext()->setContextProperty(QStringLiteral("rowMenus"), &menus);
        engine->rootContext()->setContextProperty(QStringLiteral("rowIcons"), &icons.icons);
    }
    ~RowRender() override
    {
        // The views go first so that they ask for no more icons. Loads already under way are then
        // waited out before `icons` is destroyed with the other members.
        windows.clear();
        EXPECT_TRUE(veltrin::testing::waitUntil([this] { return icons.icons.loading().isEmpty(); }));
    }

    QQuickItem* loadRows(bool dark)
    {
        return load(
            QStringLiteral(
                "import QtQuick\nimport Veltrin.Insights\nColumn { width: 520\n"
                "TimelineRow { objectName: \"first\"; width: 520; model: firstRow; menus: rowMenus; icons: rowIcons }\n"
                "TimelineRow { objectName: \"last\"; width: 520; model: lastRow; menus: rowMenus; icons: rowIcons } }"),
            dark);
    }

    // The row models below are constructed with references to these members, so they have to be
    // declared after them.
    veltrin::testing::EmptyIcons icons;
    MenuTracking menus;
    QuietAnnouncer announcer;
    veltrin::testing::FakeClock clock;
    TimelineRowModel first { icons.icons, menus, announcer, [](const QString&) {}, clock };
    TimelineRowModel last { icons.icons, menus, announcer, [](const QString&) {}, clock };
};

TEST_F(RowRender, foldedAndUnfoldedRowsDrawTheirTextRailAndHeights)
{
    for (const bool dark : { false, true }) {
        first.setTake({ QStringLiteral("Send the draft to the team before lunch so everyone can read it, and ask "
                                       "Priya whether the numbers in the second table still hold after the last "
                                       "change.\n\nThen book the room for Thursday."),
            QStringLiteral("org.gnome.TextEditor"), QStringLiteral("9:41"), QStringLiteral("Mon"), false, true,
            false });
        QQuickItem* root = loadRows(dark);
        ASSERT_TRUE(root);
        QQuickItem* firstItem = root->findChild<QQuickItem*>(QStringLiteral("first"));
        QQuickItem* lastItem = root->findChild<QQuickItem*>(QStringLiteral("last"));
        ASSERT_TRUE(firstItem && lastItem);
        // Two lines of 17 points in the folded row; one in the short one, which does not fold.
        EXPECT_DOUBLE_EQ(first.shown(), 34);
        // More than the 34 points on show, so there is something left to unfold.
        EXPECT_GT(first.whole(), 35);
        EXPECT_TRUE(first.isFoldable());
        EXPECT_FALSE(last.isFoldable());
        // Padding of 12 above and below the two lines makes 58 points; the short row comes to 41.
        EXPECT_DOUBLE_EQ(firstItem->height(), 12 + 34 + 12);
        EXPECT_DOUBLE_EQ(lastItem->height(), 12 + 17 + 12);
        QImage image = render(*root, dark, QStringLiteral("history-rows-folded") + suffix(*root));
        const double scale = root->window()->effectiveDevicePixelRatio();
        // The first row's rail runs below its icon to its bottom; the last row's above it.
        const QColor separator = [&] {
            StatisticsStyle looks(appearance());
            return over(looks.separator(), Surface::color(Surface::Name::page, dark));
        }();
        // Reads the column 90 points into the row, where the rail runs. `image` is captured by
        // reference, so after the unfolded picture is assigned this samples the new one.
        const auto railPixel = [&](QQuickItem& row, double y) {
            const QPointF point = row.mapToScene({ 90, y }) * scale;
            return image.pixelColor(int(point.x()), int(point.y()));
        };
        EXPECT_TRUE(isNear(railPixel(*firstItem, 45), separator, 12));
        EXPECT_FALSE(isNear(railPixel(*firstItem, 4), separator, 3));
        EXPECT_TRUE(isNear(railPixel(*lastItem, 4), separator, 12));

        // The same take with only the last flag changed, which unfolds the row while its text
        // stays the same.
        first.setTake({ QStringLiteral("Send the draft to the team before lunch so everyone can read it, and ask "
                                       "Priya whether the numbers in the second table still hold after the last "
                                       "change.\n\nThen book the room for Thursday."),
            QStringLiteral("org.gnome.TextEditor"), QStringLiteral("9:41"), QStringLiteral("Mon"), false, true, true });
        auto* text = firstItem->findChild<QQuickItem*>(QStringLiteral("takeText"));
        ASSERT_TRUE(text);
        ASSERT_TRUE(veltrin::testing::waitUntil([&] { return text->property("progress").toDouble() == 1.0; }));
        const double open = firstItem->height();
        // The lower bound is the padding, two lines, a gap of 7.15 and one more line for the
        // second paragraph: 82.15 points, less half a point of slack.
        EXPECT_GT(open, 12 + 34 + 7.15 + 17 + 12 - 0.5);
        image = render(*root, dark, QStringLiteral("history-rows-unfolded") + suffix(*root));
        // Two points above the new bottom: the rail has to grow with the row and not stop at the
        // folded height.
        EXPECT_TRUE(isNear(railPixel(*firstItem, open - 2), separator, 12));

        // Halfway: half the way between the heights, only the paragraphs showing.
        text->setProperty("progress", 0.5);
        ASSERT_TRUE(veltrin::testing::waitUntil([&] { return text->property("progress").toDouble() == 0.5; }));
        auto* preview = text->findChild<QQuickItem*>(QStringLiteral("preview"));
        auto* paragraphs = text->findChild<QQuickItem*>(QStringLiteral("paragraphs"));
        ASSERT_TRUE(preview && paragraphs);
        // Paragraphs of 92 points, for example, would give 34 + 29 = 63 at the halfway mark.
        EXPECT_DOUBLE_EQ(text->height(), 34 + (paragraphs->height() - 34) / 2);
        EXPECT_EQ(preview->opacity(), 0);
        EXPECT_EQ(paragraphs->opacity(), 1);
        // Folds the row again because the model outlives the view, and the dark pass must not
        // start unfolded.
        first.setTake({ QStringLiteral("Send the draft to the team before lunch so everyone can read it, and ask "
                                       "Priya whether the numbers in the second table still hold after the last "
                                       "change.\n\nThen book the room for Thursday."),
            QStringLiteral("org.gnome.TextEditor"), QStringLiteral("9:41"), QStringLiteral("Mon"), false, true,
            false });
    }
}

} // namespace

// Provides a header model with a fixed date, locale and six days of use, so that the rendered
// header does not depend on the day or machine the tests run on.
class HistoryRender : public veltrin::testing::QmlFixture {
protected:
    HistoryRender()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        Statistics statistics(QDateTime(QDate(2024, 3, 6), QTime(9, 0)));
        // Goes back one day at a time from 6 March to 1 March, with 300 seconds on the latest day
        // and 1800 on the earliest.
        for (int day = 0; day < 6; ++day)
            statistics.add(QDate(2024, 3, 6).addDays(-day), QStringLiteral("org.gnome.TextEditor"),
                Usage { 300.0 * (day + 1), 40, 2, 0, 0 });
        // A second application on the latest day gives the header two icons, which the hover test
        // needs in order to compare one with the other.
        statistics.add(QDate(2024, 3, 6), QStringLiteral("org.gnome.Terminal"), Usage { 200, 10, 1, 0, 0 });
        // Set by hand to agree with the six consecutive days added above.
        statistics.streak = 6;
        header.setStatistics(statistics);
        header.setShortcut(QStringLiteral("Right Ctrl"));
        header.setName(QStringLiteral("Ada Lovelace"));
        header.setOpenable(true);
        engine->rootContext()->setContextProperty(QStringLiteral("headerModel"), &header);
        engine->rootContext()->setContextProperty(QStringLiteral("headerIcons"), &icons.icons);
    }
    ~HistoryRender() override
    {
        windows.clear();
        EXPECT_TRUE(veltrin::testing::waitUntil([this] { return icons.icons.loading().isEmpty(); }));
    }

    veltrin::testing::EmptyIcons icons;
    // Stands at the same moment as the statistics, so both agree on which day is today.
    veltrin::testing::FakeWallClock clock { QDateTime(QDate(2024, 3, 6), QTime(9, 0)).toMSecsSinceEpoch() };
    HistoryHeaderModel header { icons.icons, clock, QStringLiteral("en_US") };
};

TEST_F(HistoryRender, headerSitsBesideOrBelowAndHeadingsShowTheirSeparatorWhenStuck)
{
    for (const bool dark : { false, true }) {
        // `arg` fills both places of `%1`, so the header is 580 points wide in the first case and
        // 320 in the second.
        for (const int width : { 620, 360 }) {
            QQuickItem* root = load(QStringLiteral("import QtQuick\nimport Veltrin.Insights\n"
                                                   "Item { width: %1; height: 160\n"
                                                   "HistoryHeader { x: 20; y: 12; width: %1 - 40; model: headerModel; "
                                                   "icons: headerIcons } }")
                                        .arg(width),
                dark);
            ASSERT_TRUE(root);
            const QImage image = render(*root, dark, QStringLiteral("history-header-%1").arg(width) + suffix(*root));
            EXPECT_GT(inkedPixels(image), 0);
        }
        QQuickItem* root = load(QStringLiteral("import QtQuick\nimport Veltrin.Insights\n"
                                               "Column { width: 520; padding: 20; spacing: 20\n"
                                               "HistoryGroupHeading { objectName: \"stuck\"; width: 480; title: "
                                               "\"Today\"; detail: \"12 min · 1,234 words\"; stuck: true; "
                                               "reduceMotion: true }\n"
                                               "HistoryGroupHeading { width: 480; title: \"Yesterday\"; "
                                               "reduceMotion: true } }"),
            dark);
        ASSERT_TRUE(root);
        // `reduceMotion` is set in the snippet, so the separator can be expected at full opacity
        // without waiting for a fade.
        QQuickItem* stuck = root->findChild<QQuickItem*>(QStringLiteral("stuck"));
        ASSERT_TRUE(stuck);
        EXPECT_EQ(stuck->findChild<QQuickItem*>(QStringLiteral("separator"))->opacity(), 1.0);
        (void)render(*root, dark, QStringLiteral("history-headings") + suffix(*root));
    }
}

// The hovered application icon rises 2 points above its row, grown and over
// the others; the rest stay in line.
TEST_F(HistoryRender, theHoveredApplicationIconRisesAboveItsRow)
{
    QQuickItem* root = load(QStringLiteral("import QtQuick\nimport Veltrin.Insights\n"
                                           "Item { width: 620; height: 160\n"
                                           "HistoryHeader { x: 20; y: 12; width: 580; model: headerModel; "
                                           "icons: headerIcons } }"),
        false);
    ASSERT_TRUE(root);
    // A repeater's icons are the row's visual children only.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> icon = [&](QQuickItem* under, const QString& id) {
        // Walks the visual tree depth first, since `findChild` follows QObject parents and would
        // miss the repeater's items. The lambda calls itself, which is why it is held in a
        // `std::function`.
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == QStringLiteral("app-") + id)
                return child;
            if (QQuickItem* found = icon(child, id))
                return found;
        }
        // The cast gives this return the same type as the others; a bare `nullptr` would keep the
        // compiler from deducing one.
        return static_cast<QQuickItem*>(nullptr);
    };
    // The row is made anew at each change of the hover: each look finds it again.
    const auto top = [&](const char* id) {
        QQuickItem* found = icon(root, QString::fromLatin1(id));
        EXPECT_TRUE(found) << id;
        // Mapping to the root takes the icon's scale and lift into account, which its `y()` alone
        // would not show.
        return found ? found->mapToItem(root, QPointF(0, 0)).y() : 0.0;
    };
    (void)render(*root, false, QStringLiteral("history-header-resting") + suffix(*root));
    const double resting = top("org.gnome.TextEditor");
    EXPECT_DOUBLE_EQ(top("org.gnome.Terminal"), resting);

    // For a side of 18 points, growing by 8 % about the centre moves the top up by 4 %, or 0.72.
    // With the lift of 2 the top is expected 2.72 points higher.
    header.enterApp(QStringLiteral("org.gnome.Terminal"));
    (void)render(*root, false, QStringLiteral("history-header-hovered-app") + suffix(*root));
    // Grown by 1.08 around its centre, then lifted by 2.
    EXPECT_NEAR(top("org.gnome.Terminal"), resting - 2 - 18 * 0.04, 0.01);
    EXPECT_DOUBLE_EQ(top("org.gnome.TextEditor"), resting);
    header.leaveApp(QStringLiteral("org.gnome.Terminal"));
    (void)render(*root, false, QStringLiteral("history-header-resting") + suffix(*root));
    EXPECT_DOUBLE_EQ(top("org.gnome.Terminal"), resting);
}
