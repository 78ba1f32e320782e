// The sidebar and the pages on screen: the Insights note as the window
// derives it and the row draws it, the pages' frame drawn offscreen (light
// and dark, PNGs under test-output/window), the band's shade, the page's
// first frame, and the sidebar by keyboard and for assistive technology (also
// as a screen reader reads it over the accessibility bus).

#include "insights/tests/ViewFixtures.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "tests/support/QmlFixture.hpp"
#include "window/tests/WindowFixture.hpp"

#include <QAccessible>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <future>

// Runs a real MainWindow on scripted statistics and checks both what it derives for its sidebar
// and pages and what QML draws from that. A test queues statistics and sets defaults, then calls
// shownWindow, which returns once they are read; loadView then shows that window under the name
// testWindow, and find picks items out of the drawn tree. Parameterised cases cover the Insights
// note and the Insights page's frames, and the last fixture reads the sidebar back over the
// accessibility bus. The plugins are imported here because statically linked QML modules are not
// found by the engine otherwise.
Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)

namespace veltrin {
namespace {

using testing::dictated;
using testing::ScriptedStatistics;
using testing::waitUntil;

// The window is made by shownWindow and not by the constructor, so that a test can first script
// the statistics and defaults it should start with. The fixture keeps ownership; tests hold plain
// pointers.
class WindowViews : public testing::QmlFixture, public testing::WindowFixture {
protected:
    WindowViews()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }
    // The views go before the window they show.
    ~WindowViews() override
    {
        windows.clear();
        mainWindow.reset();
    }
    MainWindow* shownWindow()
    {
        mainWindow = std::make_unique<MainWindow>(MainWindow::Models { dictation, dataset, icons },
            MainWindow::World {
                .defaults = defaults(),
                .catalog = catalog,
                .appearance = QmlFixture::appearance(),
                .calendar = calendar,
                .loginItem = *loginItem,
                .statistics = statistics.closure(),
                .cameraGranted = [] { return false; },
                .requestCamera = []() -> QCoro::Task<bool> { co_return false; },
                .wake = [] {},
            });
        MainWindow* window = mainWindow.get();
        // The window reads in the background. Until it has read its stores and asked for
        // statistics at least once, the entries and pages are not yet what the test means to
        // check.
        EXPECT_TRUE(waitUntil([&] { return window->isRead() && statistics.calls > 0; }));
        // Waits for the answer or the failure the script holds. An empty script ends the wait at
        // once, so the cases that stay without statistics lose no time here.
        waitUntil([&] { return window->hasStatistics() || window->statisticsFailed() || statistics.script.empty(); });
        testing::drainEvents();
        return window;
    }
    // Null when the sidebar has no such entry, as with debug while it is hidden. The cast is
    // unchecked and relies on the sidebar holding nothing but SidebarEntry objects.
    SidebarEntry* entry(MainWindow& window, const QString& key)
    {
        for (QObject* object : window.sidebar()) {
            auto* entry = static_cast<SidebarEntry*>(object);
            if (entry->key() == key)
                return entry;
        }
        return nullptr;
    }
    // The context property is set before loading, since the QML text refers to it. The view comes
    // back with its first frame already drawn, or null if it did not load; it may be called again
    // for the same window in the other appearance.
    QQuickItem* loadView(MainWindow& window, bool dark)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testWindow"), &window);
        QQuickItem* view = load(QStringLiteral("import QtQuick\nimport Veltrin.Window\n"
                                               "MainWindowView { width: 863; height: 448; mainWindow: testWindow }"),
            dark);
        if (view)
            settle(*view);
        return view;
    }
    // Draws once, so the page's first frame has passed and the page is built.
    void settle(QQuickItem& view)
    {
        view.window()->grabWindow();
        testing::drainEvents();
    }
    // Through the visual tree: a repeater's items are not its QObject children.
    static QQuickItem* search(QQuickItem& root, const QString& name)
    {
        // Depth first, and the root itself is not considered, so a search from a named item looks
        // only beneath it.
        for (QQuickItem* child : root.childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = search(*child, name))
                return found;
        }
        return nullptr;
    }
    // Throws where search gives null, so calls can be chained without a check at each step.
    // GoogleTest's fatal assertions cannot serve here, because they need a function that returns
    // void; the exception fails the test with the missing name in its message.
    QQuickItem* find(QQuickItem& root, const QString& name)
    {
        QQuickItem* item = search(root, name);
        if (!item)
            throw std::runtime_error("no item " + name.toStdString());
        return item;
    }
    // Null when the property is missing, is empty or holds something other than an item, so
    // callers assert on the result.
    static QQuickItem* itemOf(QObject* object, const char* property)
    {
        return qobject_cast<QQuickItem*>(object->property(property).value<QObject*>());
    }

    std::unique_ptr<MainWindow> mainWindow;
};

// One amount of dictation and the note it must give. The name also labels the test and its
// picture, and an empty badge text means that the badge is not shown at all.
struct NoteCase {
    const char* name;
    std::optional<double> seconds; // none: no statistics yet
    bool locked;
    const char* badge;
    const char* shortBadge;
    const char* help;
};

class InsightsNote : public WindowViews, public ::testing::WithParamInterface<NoteCase> { };

TEST_P(InsightsNote, readsAndDrawsAsTheStatisticsSay)
{
    const NoteCase& note = GetParam();
    // Without seconds nothing is scripted, so the window stays without statistics: Insights is
    // then locked but carries no badge or help.
    if (note.seconds)
        statistics.script.push_back(ScriptedStatistics::answers(dictated(*note.seconds)));
    MainWindow* window = shownWindow();
    SidebarEntry* insights = entry(*window, QStringLiteral("insights"));
    ASSERT_TRUE(insights);
    EXPECT_EQ(insights->isLocked(), note.locked);
    EXPECT_EQ(insights->symbol(), note.locked ? QStringLiteral("lock.fill") : QStringLiteral("chart.bar"));
    EXPECT_EQ(insights->badge(), QString::fromUtf8(note.badge));
    EXPECT_EQ(insights->help(), QString::fromUtf8(note.help));

    // The row is loaded by itself with the window's real entry, so its width can be set freely and
    // the sidebar's fixed width plays no part.
    engine->rootContext()->setContextProperty(QStringLiteral("testEntry"), insights);
    // Wide enough for the long badge; the 180-point sidebar holds the short one.
    QQuickItem* row = load(QStringLiteral("import QtQuick\nimport Veltrin.Window\n"
                                          "SidebarRow { entry: testEntry; width: 240 }"),
        false);
    ASSERT_TRUE(row);
    const auto shown = [&](const char* name) { return find(*row, QString::fromUtf8(name))->isVisible(); };
    // The first character is zero only for an empty text, so this expects the badge exactly when
    // the case has one.
    EXPECT_EQ(shown("longBadge"), *note.badge != 0);
    EXPECT_FALSE(shown("shortBadge"));
    render(*row, false, QStringLiteral("sidebar-row-") + QString::fromUtf8(note.name));
    // Too narrow for the long badge: the short one.
    row->setWidth(118);
    // Checked with no events run in between: the choice of badge has to follow the width directly.
    EXPECT_FALSE(shown("longBadge"));
    EXPECT_EQ(shown("shortBadge"), *note.shortBadge != 0);
    EXPECT_EQ(
        find(*row, QStringLiteral("shortBadge"))->property("text").toString(), QString::fromUtf8(note.shortBadge));
}

// Insights unlocks at 600 seconds, and what is left is rounded up to whole minutes. At 60 seconds
// 540 remain, which is 9 minutes; at 599 a single second remains and still reads as 1 minute, with
// the singular in the help. At 600 the lock gives way to NEW.
INSTANTIATE_TEST_SUITE_P(Notes, InsightsNote,
    ::testing::Values(NoteCase { "noStatistics", std::nullopt, true, "", "", "" },
        NoteCase { "none", 0, true, "10 MIN LEFT", "10 MIN", "Dictate 10 more minutes to unlock Insights" },
        NoteCase { "aMinute", 60, true, "9 MIN LEFT", "9 MIN", "Dictate 9 more minutes to unlock Insights" },
        NoteCase { "lastMinute", 599, true, "1 MIN LEFT", "1 MIN", "Dictate 1 more minute to unlock Insights" },
        NoteCase { "unlocked", 600, false, "NEW", "NEW", "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowViews, theNewBadgeGoesOnceInsightsIsOpened)
{
    statistics.script.push_back(ScriptedStatistics::answers(dictated(600)));
    MainWindow* window = shownWindow();
    SidebarEntry* insights = entry(*window, QStringLiteral("insights"));
    EXPECT_EQ(insights->badge(), QStringLiteral("NEW"));
    // The entry fetched before stays in use, so opening the page has to change that object and not
    // replace it with another.
    window->open(QStringLiteral("insights"));
    EXPECT_EQ(insights->badge(), QString());
    EXPECT_FALSE(insights->note());
}

TEST_F(WindowViews, debugFollowsSettingsWhileShown)
{
    MainWindow* window = shownWindow();
    // Reads the sidebar at each call, so the second comparison sees the list as it stands after
    // the default has changed.
    const auto keys = [&] {
        QStringList list;
        for (QObject* object : window->sidebar())
            list.append(static_cast<SidebarEntry*>(object)->key());
        return list.join(u' ');
    };
    EXPECT_EQ(keys(), QStringLiteral("history insights vocabulary settings"));
    // No events are run before the next check, so the window has to take up the change at once.
    // The new entry goes after settings and leaves the others in place.
    defaults().set(QStringLiteral("debugShown"), true);
    EXPECT_EQ(keys(), QStringLiteral("history insights vocabulary settings debug"));
}

// Each page, in both appearances; pages nobody built yet show the page colour.
TEST_F(WindowViews, drawsEveryPage)
{
    statistics.script.push_back(ScriptedStatistics::answers(testing::fullYear()));
    // Set before the window is made, so that Insights and Debug can be opened along with the rest.
    defaults().set(QStringLiteral("insightsUnlocked"), true);
    defaults().set(QStringLiteral("debugShown"), true);
    MainWindow* window = shownWindow();
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadView(*window, dark);
        ASSERT_TRUE(view);
        for (const QString& key : { QStringLiteral("history"), QStringLiteral("insights"), QStringLiteral("vocabulary"),
                 QStringLiteral("settings"), QStringLiteral("debug") }) {
            window->open(key);
            // A page just opened shows only the page colour in its first frame; without this the
            // picture would be of that.
            settle(*view);
            // Had the window stayed on its former page, the picture would be saved under the wrong
            // name.
            ASSERT_EQ(window->pageKey(), key);
            render(*view, dark, QStringLiteral("page-") + key);
        }
        EXPECT_EQ(find(*view, QStringLiteral("sidebar"))->width(), 180);
    }
}

TEST_F(WindowViews, drawsTheSidebarLockedAndNew)
{
    // Short of the 600 seconds needed, so Insights is locked, with 7 minutes left.
    statistics.script.push_back(ScriptedStatistics::answers(dictated(180)));
    MainWindow* window = shownWindow();
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadView(*window, dark);
        ASSERT_TRUE(view);
        render(*view, dark, QStringLiteral("sidebar-locked"));
    }
    // The window is kept, so the second pair of pictures shows it taking up changed defaults and
    // not a fresh start.
    defaults().set(QStringLiteral("insightsUnlocked"), true);
    defaults().set(QStringLiteral("debugShown"), true);
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadView(*window, dark);
        ASSERT_TRUE(view);
        render(*view, dark, QStringLiteral("sidebar-new-debug"));
    }
}

// The two flags choose the script. With both false no answer ever comes, which is how the loading
// frame is held on screen.
struct InsightsCase {
    const char* name;
    bool answers;
    bool fails;
    const char* shown; // the frame's child on screen
};

class InsightsStates : public WindowViews, public ::testing::WithParamInterface<InsightsCase> { };

TEST_P(InsightsStates, showTheirFrame)
{
    defaults().set(QStringLiteral("insightsUnlocked"), true);
    if (GetParam().answers)
        statistics.script.push_back(ScriptedStatistics::answers(testing::fullYear()));
    if (GetParam().fails)
        statistics.script.push_back(ScriptedStatistics::fails());
    MainWindow* window = shownWindow();
    window->open(QStringLiteral("insights"));
    for (const bool dark : { false, true }) {
        QQuickItem* view = loadView(*window, dark);
        ASSERT_TRUE(view);
        // Goes through all three frames, so a case fails both when its own is missing and when
        // another shows beside it.
        for (const char* name : { "unavailable", "loading", "shown" }) {
            QQuickItem* item = find(*view, QString::fromUtf8(name));
            ASSERT_TRUE(item) << name;
            // The page's frame is judged by whether it is active, that is, whether its page is
            // built; the other two by whether they are visible.
            const bool on = std::string(name) == "shown" ? item->property("active").toBool() : item->isVisible();
            EXPECT_EQ(on, std::string(name) == GetParam().shown) << name;
        }
        render(*view, dark, QStringLiteral("insights-") + QString::fromUtf8(GetParam().name));
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, InsightsStates,
    ::testing::Values(InsightsCase { "loading", false, false, "loading" },
        InsightsCase { "failed", false, true, "unavailable" }, InsightsCase { "shown", true, false, "shown" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowViews, theShadeShowsOnceThePageScrollsMoreThanHalfAPoint)
{
    defaults().set(QStringLiteral("insightsUnlocked"), true);
    statistics.script.push_back(ScriptedStatistics::answers(testing::fullYear()));
    MainWindow* window = shownWindow();
    window->open(QStringLiteral("insights"));
    QQuickItem* view = loadView(*window, false);
    ASSERT_TRUE(view);
    QQuickItem* shade = find(*view, QStringLiteral("shade"));
    ASSERT_TRUE(shade);
    // The frame named shown only holds the page: its item is the page, and the page in turn names
    // the flickable that scrolls.
    QQuickItem* shown = itemOf(find(*view, QStringLiteral("shown")), "item");
    ASSERT_TRUE(shown);
    QQuickItem* flickable = itemOf(shown, "flickable");
    ASSERT_TRUE(flickable);
    EXPECT_FALSE(shade->property("under").toBool());
    // Exactly half a point must not bring the shade, so the comparison has to be strict.
    flickable->setProperty("contentY", 0.5);
    EXPECT_FALSE(shade->property("under").toBool());
    render(*view, false, QStringLiteral("shade-0.5"));
    flickable->setProperty("contentY", 40);
    EXPECT_TRUE(shade->property("under").toBool());
    QQuickItem* band = find(*shade, QStringLiteral("band"));
    // The switch to under is immediate, but the band fades in, so the picture waits until it is
    // opaque.
    ASSERT_TRUE(waitUntil([&] { return band->opacity() == 1; }));
    render(*view, false, QStringLiteral("shade-40"));

    // A new page starts without the shade; the history page has none.
    window->open(QStringLiteral("vocabulary"));
    settle(*view);
    EXPECT_FALSE(find(*view, QStringLiteral("shade"))->property("under").toBool());
    window->open(QStringLiteral("history"));
    settle(*view);
    // History hides the band and gives the heading no title, so there is nothing for a shade to
    // follow.
    EXPECT_FALSE(find(*view, QStringLiteral("band"))->isVisible());
    EXPECT_EQ(find(*view, QStringLiteral("heading"))->property("title").toString(), QString());
}

TEST_F(WindowViews, aNewPageShowsThePageColourForItsFirstFrame)
{
    MainWindow* window = shownWindow();
    engine->rootContext()->setContextProperty(QStringLiteral("testWindow"), window);
    // A plain red rectangle takes the place of the vocabulary page, so a single pixel tells
    // whether the page is on screen.
    QQuickItem* view = load(QStringLiteral("import QtQuick\nimport Veltrin.Window\n"
                                           "MainWindowView { width: 863; height: 448; mainWindow: testWindow;\n"
                                           "  vocabularyPage: Rectangle { objectName: 'vocabulary'; color: 'red' } }"),
        false);
    ASSERT_TRUE(view);
    settle(*view);
    window->open(QStringLiteral("vocabulary"));
    // No events are drained between opening and the grab, since that would let the page be laid
    // and the first frame would be missed.
    QQuickItem* opened = find(*view, QStringLiteral("opened"));
    EXPECT_FALSE(opened->property("laid").toBool());
    const QImage first = view->window()->grabWindow();
    // The view's centre, at 431 of 863 points, lies to the right of the 180-point sidebar and so
    // within the page.
    EXPECT_NE(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::red));
    testing::drainEvents();
    EXPECT_TRUE(opened->property("laid").toBool());
    const QImage next = view->window()->grabWindow();
    EXPECT_EQ(next.pixelColor(next.width() / 2, next.height() / 2), QColor(Qt::red));
}

TEST_F(WindowViews, theSidebarWorksByKeyboardAndIsNamedForAssistiveTechnology)
{
    statistics.script.push_back(ScriptedStatistics::answers(dictated(60)));
    MainWindow* window = shownWindow();
    QQuickItem* view = loadView(*window, false);
    ASSERT_TRUE(view);
    QQuickWindow* quick = view->window();
    quick->requestActivate();
    // Keys reach an item only in a window that has the focus, and activation may arrive later than
    // the request.
    ASSERT_TRUE(waitUntil([&] { return quick->isActive() || QGuiApplication::focusWindow() == quick; }));
    QTest::keyClick(quick, Qt::Key_Tab);
    QQuickItem* sidebar = find(*view, QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar->hasActiveFocus());
    QTest::keyClick(quick, Qt::Key_Down); // past the locked Insights
    QTest::keyClick(quick, Qt::Key_Return);
    EXPECT_EQ(window->page(), Page::vocabulary);
    // End has to reach settings, the last entry while debug is hidden; Space must open an entry
    // just as Return does.
    QTest::keyClick(quick, Qt::Key_End);
    QTest::keyClick(quick, Qt::Key_Space);
    EXPECT_EQ(window->page(), Page::settings);
    QTest::keyClick(quick, Qt::Key_Home);
    QTest::keyClick(quick, Qt::Key_Return);
    EXPECT_EQ(window->page(), Page::history);

    // The locked entry takes no click and no key.
    EXPECT_FALSE(find(*find(*view, QStringLiteral("entry-insights")), QStringLiteral("tab"))->isEnabled());

    // Asks Qt's accessibility layer within the process, so this part needs no bus and no screen
    // reader.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    QStringList tabs;
    // A std::function, because the lambda calls itself. Tabs are gathered in tree order at
    // whatever depth they lie, so items added in between do not break the test.
    const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child)
                continue;
            if (child->role() == QAccessible::PageTab) {
                const QString help = child->text(QAccessible::Description);
                tabs.append(child->text(QAccessible::Name)
                    + (child->state().selected ? QStringLiteral(" selected") : QString())
                    + (help.isEmpty() ? QString() : QStringLiteral(": ") + help));
            }
            collect(child);
        }
    };
    collect(list);
    // Dictation is selected because the last keys went back to the first page, and 60 seconds of
    // dictation leave 9 minutes to go. Compared as standard strings, so that a failure prints
    // readable text.
    EXPECT_EQ(tabs.join(u'|').toStdString(),
        QStringList({ QStringLiteral("Dictation selected"),
                        QStringLiteral("Insights: Dictate 9 more minutes to unlock Insights"),
                        QStringLiteral("Vocabulary"), QStringLiteral("Settings") })
            .join(u'|')
            .toStdString());
}

// The tabs as a screen reader reads them: this process's tree on the
// accessibility bus, walked from its application's root. Qt answers the bus on
// the main thread, so the walk runs on another while this one turns its loop.
class SidebarOnTheBus : public WindowViews {
protected:
    // All three conditions have to hold: the X11 platform plugin, a session bus to reach and Qt
    // told to keep accessibility on. If one is missing, the test body does not run.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != "1")
            GTEST_SKIP() << "needs an X server and an accessibility bus (ctest window_accessibility)";
    }

    // "list name: tab [selected][: description]|…" for every page tab list.
    QString readTabs()
    {
        // The launch policy matters: a deferred task would run inside get(), on the main thread,
        // and wait there for answers that only the main thread can give.
        auto walk = std::async(std::launch::async, [this] {
            QStringList lists;
            // Not found until the process is registered on the bus. The empty text returned then
            // simply differs from what the test expects, so its wait tries again.
            const auto root = bus.application(QCoreApplication::applicationPid());
            if (!root)
                return QString();
            // Bounds the walk at 5000 elements, so that a tree that changes or loops while it is
            // read cannot keep the walk going.
            int budget = 5000;
            // The second argument is the list being filled, and null outside any tab list, so a
            // stray tab elsewhere is passed over.
            const std::function<void(const platform::AccessibleElement&, QStringList*)> visit
                = [&](const platform::AccessibleElement& element, QStringList* tabs) {
                      if (--budget < 0)
                          return;
                      const QString role = bus.role(element);
                      if (role == QLatin1String("page tab list")) {
                          // Each list collects its own tabs and then returns, so its children are
                          // not walked a second time by the loop at the end.
                          QStringList inner;
                          for (const auto& child : bus.children(element))
                              visit(child, &inner);
                          lists.append(bus.name(element) + QStringLiteral(": ") + inner.join(u'|'));
                          return;
                      }
                      if (role == QLatin1String("page tab") && tabs) {
                          const QString help = bus.description(element);
                          const platform::AccessibleStates states = bus.states(element);
                          // Qt 6.4 publishes no disabled state for a Quick item: a
                          // locked tab says why in its description.
                          tabs->append(bus.name(element) + (states.selected ? QStringLiteral(" selected") : QString())
                              + (help.isEmpty() ? QString() : QStringLiteral(": ") + help));
                      }
                      for (const auto& child : bus.children(element))
                          visit(child, tabs);
                  };
            visit(*root, nullptr);
            return lists.join(u'\n');
        });
        // Looks at the result without blocking, so that the main loop keeps turning and Qt can
        // answer the walk's requests meanwhile.
        waitUntil([&] { return walk.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(60));
        return walk.get();
    }

    // Used by the walk on its own thread. The main thread takes the result of one walk before it
    // starts the next, so two never use it at once.
    platform::AtspiAccessibility bus;
};

TEST_F(SidebarOnTheBus, namesEachTabItsStateAndTheLockedOnesHelp)
{
    statistics.script.push_back(ScriptedStatistics::answers(dictated(60)));
    MainWindow* window = shownWindow();
    QQuickItem* view = loadView(*window, false);
    ASSERT_TRUE(view);
    // The bus lists what is on screen, so drawing offscreen as the other tests do is not enough.
    view->window()->show();
    const QString first = QStringLiteral("Pages: Dictation selected|"
                                         "Insights: Dictate 9 more minutes to unlock Insights|"
                                         "Vocabulary|Settings");
    // Kept outside the wait, so that a failure prints the last tree that was read.
    QString read;
    // The tree reaches the bus once the window is exposed and the registry knows of us.
    EXPECT_TRUE(waitUntil([&] { return (read = readTabs()) == first; }, std::chrono::seconds(30)))
        << read.toStdString();

    // The selected state follows the page.
    window->setPage(Page::vocabulary);
    // Only the selected mark moves; the locked entry keeps its place and its help.
    const QString moved = QStringLiteral("Pages: Dictation|"
                                         "Insights: Dictate 9 more minutes to unlock Insights|"
                                         "Vocabulary selected|Settings");
    EXPECT_TRUE(waitUntil([&] { return (read = readTabs()) == moved; }, std::chrono::seconds(30)))
        << read.toStdString();
}

} // namespace
} // namespace veltrin
