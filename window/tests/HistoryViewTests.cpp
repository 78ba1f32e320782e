// The history page drawn in a real list: loading, nothing dictated, groups
// under a stuck heading, an open take and the failure card, in both
// appearances without a QML warning; the compensation of opening a take
// below an open one, and the stuck rule, measured on the laid-out list.

#include "WindowFixture.hpp"

#include "insights/Announcer.hpp"
#include "insights/AppIcons.hpp"
#include "insights/MenuTracking.hpp"
#include "platform/core/WallClock.hpp"
#include "store/Sample.hpp"
#include "tests/support/Pixels.hpp"
#include "tests/support/QmlFixture.hpp"
#include "ui/AppIcon.hpp"
#include "window/HistoryPage.hpp"
#include "window/HistoryServices.hpp"
#include "window/WindowSettings.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

const QString longText = QStringLiteral(
    "Thanks for the notes from Tuesday. I went through the draft again and moved the budget section up, "
    "since that is what the board will ask about first.\n\nThe timeline still assumes the vendor delivers in "
    "March; if that slips we should say so plainly rather than hope. I also cut the appendix on hiring, which "
    "belongs in its own memo.\n\nCan you look at the summary once more before Friday?");

class HistoryView : public testing::QmlFixture, public testing::WindowFixture {
protected:
    HistoryView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testServices"), &services);
    }
    ~HistoryView() override
    {
        windows.clear();
        window.reset();
    }

    // `count` takes five hours apart, the newest `newestHoursAgo` hours ago; every third one long;
    // every other one into `appId` when it is given.
    void keepTakes(int count, int newestHoursAgo = 1, const std::optional<QString>& appId = std::nullopt)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int index = 0; index < count; ++index) {
            Take take;
            take.recordedAt = now.addSecs(-3600 * newestHoursAgo - 5 * 3600 * index);
            take.mode = QStringLiteral("Audio");
            take.appId = index % 2 ? QStringLiteral("org.gnome.TextEditor") : appId.value_or(QString());
            take.output = index % 3 == 1 ? longText : QStringLiteral("Remind me to call the bakery about Saturday.");
            take.duration = 4;
            take.words = 8;
            bool done = false;
            auto keeping = [&]() -> QCoro::Task<> {
                (void)co_await dataset.keep(std::move(take));
                done = true;
            };
            auto running = keeping();
            ASSERT_TRUE(testing::waitUntil([&] { return done; }));
        }
    }

    // The page over a fresh main window, read and laid out.
    QQuickItem* loadPage(bool dark, bool withWindow = true)
    {
        defaults().set(QStringLiteral("theme"), dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        windows.clear();
        window.reset();
        if (withWindow) {
            window = make();
            EXPECT_TRUE(testing::waitUntil([&] { return window->isRead(); }));
        }
        engine->rootContext()->setContextProperty(QStringLiteral("testWindow"), window.get());
        QQuickItem* view = load(QStringLiteral("import QtQuick\nimport Veltrin.Window\n"
                                               "HistoryPage { width: 683; height: 448; services: testServices; "
                                               "mainWindow: testWindow }"),
            dark);
        if (view) {
            view->window()->grabWindow();
            testing::drainEvents();
        }
        return view;
    }
    static QQuickItem* list(QQuickItem& view) { return view.findChild<QQuickItem*>(QStringLiteral("list")); }
    static HistoryPage& bindings(QQuickItem& view) { return *view.property("model").value<HistoryPage*>(); }
    // The picture's name, marked when the screen has more pixels than points.
    QImage draw(QQuickItem& view, bool dark, const QString& name)
    {
        const qreal ratio = view.window()->devicePixelRatio();
        return render(view, dark, ratio > 1 ? name + QStringLiteral("@%1x").arg(ratio) : name);
    }
    // The drawn row of a take (the list's delegates have no object parent).
    static QQuickItem* rowOf(QQuickItem& view, const QString& id)
    {
        const QString name = QStringLiteral("row-") + id;
        QList<QQuickItem*> items { list(view) };
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (item->objectName() == name && item->isVisible())
                return item;
            items.append(item->childItems());
        }
        return nullptr;
    }
    QStringList ids() const
    {
        QStringList result;
        for (const auto& sample : window->samples())
            result.append(sample->identifier());
        return result;
    }
    // Lays the list out at `contentY` and draws a frame.
    static void scroll(QQuickItem& view, double contentY)
    {
        QQuickItem* listView = list(view);
        listView->setProperty("contentY", contentY);
        QMetaObject::invokeMethod(listView, "forceLayout");
        view.window()->grabWindow();
        testing::drainEvents();
    }

    MenuTracking menus;
    QuietAnnouncer announcer;
    HistoryServices services { { .menus = menus,
        .announcer = announcer,
        .pasteboard = [](const QString&) {},
        .clock = platform::ContinuousClock::shared(),
        .wallClock = platform::WallClock::shared(),
        .appearance = QmlFixture::appearance(),
        .name = [] { return std::optional(QStringLiteral("Ada")); },
        .locale = QStringLiteral("en_US") } };
    std::unique_ptr<MainWindow> window;
};

TEST_F(HistoryView, drawsEveryStateInBothAppearances)
{
    keepTakes(40);
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadPage(dark, false);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->findChild<QQuickItem*>(QStringLiteral("loading"))->isVisible());
        draw(*view, dark, QStringLiteral("history-loading"));

        statistics.script.push_back(testing::ScriptedStatistics::answers(testing::dictated(1800)));
        view = loadPage(dark);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return window->hasStatistics(); }));
        view->window()->grabWindow();
        EXPECT_GT(inkedPixels(draw(*view, dark, QStringLiteral("history-top"))), 1000);
        // No heading is stuck with the header in view, and none shows its separator.
        for (QQuickItem* item : view->findChildren<QQuickItem*>())
            if (item->objectName().startsWith(QStringLiteral("heading-")) && item->isVisible()) {
                EXPECT_FALSE(item->property("stuck").toBool());
                EXPECT_EQ(item->findChild<QQuickItem*>(QStringLiteral("separator"))->opacity(), 0);
            }
        // The header grew with the statistics; the list still starts with it.
        EXPECT_NEAR(
            view->findChild<QQuickItem*>(QStringLiteral("header"))->mapToItem(list(*view), QPointF()).y(), 24, 1);
        // A day bar hovered: its card over the page.
        bindings(*view).header()->enterDay(QDate::currentDate());
        QQuickItem* card = view->findChild<QQuickItem*>(QStringLiteral("tooltipCard"));
        ASSERT_TRUE(card);
        ASSERT_TRUE(testing::waitUntil([&] {
            view->window()->grabWindow();
            return bindings(*view).tooltips()->target() != nullptr && card->opacity() == 1;
        }));
        draw(*view, dark, QStringLiteral("history-tooltip"));
        bindings(*view).header()->dismiss();
        ASSERT_TRUE(testing::waitUntil([&] {
            view->window()->grabWindow();
            return !card->isVisible();
        }));
        scroll(*view, 420);
        draw(*view, dark, QStringLiteral("history-stuck"));
        bindings(*view).toggle(ids().at(4));
        scroll(*view, 120);
        ASSERT_TRUE(testing::waitUntil([&] {
            QQuickItem* open = rowOf(*view, ids().at(4));
            QQuickItem* text = open ? open->findChild<QQuickItem*>(QStringLiteral("takeText")) : nullptr;
            return text && text->property("progress").toDouble() == 1;
        }));
        scroll(*view, 120);
        draw(*view, dark, QStringLiteral("history-open"));

        defaults().set(WindowSettings::insightsUnlocked, true);
        statistics.script.push_back(testing::ScriptedStatistics::fails());
        view = loadPage(dark);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return bindings(*view).isUnavailable(); }));
        view->window()->grabWindow();
        testing::drainEvents();
        EXPECT_TRUE(view->findChild<QQuickItem*>(QStringLiteral("unavailable"))->isVisible());
        draw(*view, dark, QStringLiteral("history-unavailable"));
        defaults().set(WindowSettings::insightsUnlocked, false);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Takes dictated into Veltrin itself (its live test) show its own icon, in
// its colours as the desktop shows it, not in the colour of text.
TEST_F(HistoryView, drawsVeltrinsOwnIconInItsColours)
{
    keepTakes(4, 1, AppIcons::own);
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadPage(dark);
        ASSERT_NE(view, nullptr);
        view->window()->grabWindow();
        testing::drainEvents();
        const QImage image = draw(*view, dark, QStringLiteral("history-own"));
        int branded = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                branded += testing::isNear(image.pixelColor(x, y), AppIcon::brand, 24) ? 1 : 0;
        EXPECT_GT(branded, 2 * 20) << "two rows with a brand-coloured icon";
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HistoryView, drawsThePlaceholderWhenNothingWasDictated)
{
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadPage(dark);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->findChild<QQuickItem*>(QStringLiteral("nothing"))->isVisible());
        EXPECT_EQ(view->findChild<QQuickItem*>(QStringLiteral("sentinel"))->height(), 0);
        draw(*view, dark, QStringLiteral("history-nothing"));
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Where the day groups fall among the pages depends on the time of day: the
// newest take is placed every three hours of a day in turn.
class HistoryScrolling : public HistoryView, public ::testing::WithParamInterface<int> { };

TEST_P(HistoryScrolling, toTheEndLoadsTheOlderTakes)
{
    keepTakes(60, GetParam());
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->samples().size(), 25);
    for (int step = 0; step < 200 && window->more(); ++step) {
        QQuickItem* listView = list(*view);
        scroll(*view, listView->property("contentY").toDouble() + 400);
    }
    EXPECT_FALSE(window->more());
    EXPECT_EQ(window->samples().size(), 60);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryHour, HistoryScrolling, ::testing::Range(1, 25, 3));

// Opening a take below the open one keeps the new take's row where it was on screen.
TEST_F(HistoryView, theOpenTakesCompensationKeepsTheNextRowInPlace)
{
    keepTakes(20);
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr);
    HistoryPage& page = bindings(*view);
    const QStringList kept = ids();
    struct Case {
        const char* name;
        int open; // a long take
        int next;
        std::optional<double> intoOpen; // points of the open row scrolled above the view's top; none: all of it and 10
    };
    for (const Case c : { Case { "partlyAbove", 1, 3, 60 }, Case { "topInView", 4, 6, -20 },
             Case { "wholeAbove", 1, 4, std::nullopt } }) {
        page.openTake(std::nullopt);
        scroll(*view, 0);
        page.toggle(kept.at(c.open));
        scroll(*view, 0);
        QQuickItem* listView = list(*view);
        QQuickItem* open = rowOf(*view, kept.at(c.open));
        ASSERT_TRUE(open) << c.name;
        // Unfolded to the end: the row's height stands still.
        QQuickItem* text = open->findChild<QQuickItem*>(QStringLiteral("takeText"));
        ASSERT_TRUE(text) << c.name;
        ASSERT_TRUE(testing::waitUntil([&] { return text->property("progress").toDouble() == 1; })) << c.name;
        scroll(*view, 0);
        const Placed& placed = window->placed();
        ASSERT_GT(placed.heights.value(kept.at(c.open)), placed.folded.value(kept.at(c.open)) + 20) << c.name;
        const double openTop = open->mapToItem(listView->property("contentItem").value<QQuickItem*>(), QPointF()).y();
        scroll(*view, openTop + c.intoOpen.value_or(open->height() + 10));
        QQuickItem* next = rowOf(*view, kept.at(c.next));
        ASSERT_TRUE(next) << c.name;
        const double before = next->mapToItem(listView, QPointF()).y();
        ASSERT_GT(before, 0) << c.name;
        ASSERT_LT(before, listView->height()) << c.name;

        page.toggle(kept.at(c.next));
        ASSERT_TRUE(testing::waitUntil([&] { return page.opened() == kept.at(c.next); })) << c.name;
        scroll(*view, listView->property("contentY").toDouble());
        next = rowOf(*view, kept.at(c.next));
        ASSERT_TRUE(next) << c.name;
        EXPECT_NEAR(next->mapToItem(listView, QPointF()).y(), before, 1) << c.name;
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// A heading whose top lies 0.5 below the list's top is stuck (its separator
// shows); at 0.6 it is not.
TEST_F(HistoryView, aHeadingHalfAPointFromTheTopIsStuck)
{
    keepTakes(20);
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr);
    QQuickItem* listView = list(*view);
    const auto heading = [&]() -> QQuickItem* {
        for (QQuickItem* item : view->findChildren<QQuickItem*>(QStringLiteral("heading-yesterday")))
            if (item->isVisible())
                return item;
        return nullptr;
    };
    scroll(*view, 0);
    ASSERT_TRUE(heading());
    // The section item's place in the content, unmoved by where the view stands.
    const double natural = heading()->parentItem()->y();

    for (const auto& [offset, stuck] : { std::pair { 0.5, true }, std::pair { 0.6, false } }) {
        // Approached in a small step: a long jump to a half point lands on the whole one.
        scroll(*view, natural - offset - 0.05);
        scroll(*view, natural - offset);
        QQuickItem* found = heading();
        ASSERT_TRUE(found) << offset;
        EXPECT_NEAR(found->mapToItem(listView, QPointF()).y(), offset, 1e-6) << offset;
        EXPECT_EQ(found->property("stuck").toBool(), stuck) << offset;
        QQuickItem* separator = found->findChild<QQuickItem*>(QStringLiteral("separator"));
        ASSERT_TRUE(separator);
        EXPECT_TRUE(testing::waitUntil([&] { return separator->opacity() == (stuck ? 1.0 : 0.0); })) << offset;
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace veltrin
