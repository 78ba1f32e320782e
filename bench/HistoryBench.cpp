// The history page over a 10,000-take store, on one processor:
// - the first page: the store's newest 25 takes, their groups, labels and
//   rows (row models included), beside the bare SQL query of the same 25
//   rows through the sqlite3 C API;
// - a page-end load 1,000 takes deep (the store's page, and the groups,
//   labels and rows of all 1,025), beside the store's page alone;
// - on the software renderer at two device pixels a point: the page built
//   and first drawn, and a frame while the list scrolls, beside a frame of
//   the empty window.
// Run on one core: taskset -c 0 build/bench/history_bench

#include "bench/ViewBenchmarks.hpp"
#include "catalog/Catalog.hpp"
#include "dictation/Dictation.hpp"
#include "insights/Announcer.hpp"
#include "insights/AppIcons.hpp"
#include "insights/MenuTracking.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"
#include "tests/support/FakeDesktopEntries.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "window/HistoryPage.hpp"
#include "window/HistoryServices.hpp"
#include "window/MainWindow.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <memory>

// Times the history page against a store that is filled once and shared by the benchmarks. world()
// builds that store and one main window on first use, and screen() does the same for the window
// that is drawn, taking its services from world(). Takes reach a HistoryPage through the main
// window: a benchmark calls setSamples() there and the attached page's rows follow. The main
// window keeps what the last benchmark left in it, so a benchmark that shows takes sets its own
// first. Those named Reference run the bare work to compare with.
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Window_ControlsPlugin)

namespace {

using namespace veltrin;

// Must stay well above the 1,025 takes of the deepest load, since loaded() counts on the store
// being deeper than it is asked to go.
constexpr int takes = 10000;

// Answers that the login item is off and accepts a change without making one, so a run leaves the
// desktop's login settings alone.
class NoLoginItem final : public platform::LoginItem {
public:
    QCoro::Task<bool> isOn() override { co_return false; }
    bool setOn(bool) override { return true; }
};

// Statistics of nothing dictated, at once.
QCoro::Task<Statistics> noStatistics(QString, std::stop_token)
{
    // Nothing is awaited and both arguments are ignored, so the result is ready as soon as the
    // task runs.
    co_return Statistics(QDateTime::currentDateTime());
}

// The store, the main window over it and the services of its history pages.
struct World {
    World()
    {
        // Takes every 20 minutes back from an hour ago: 139 days, all five groups.
        const QDateTime newest = QDateTime::currentDateTime().addSecs(-3600);
        auto context = dataset.container()->newContext();
        for (int i = 0; i < takes; ++i) {
            Dataset::Take take;
            // The times must differ: loaded() continues from the last take's time, and equal times
            // at a page's edge could repeat or drop takes.
            take.recordedAt = newest.addSecs(-20 * 60 * i);
            take.mode = QStringLiteral("Audio");
            // One take in four has the long text (0, 4, 8 and so on), so a page of 25 mixes both
            // lengths.
            take.output = i % 4 ? QStringLiteral("Remind me to call the bakery about the order for Saturday.")
                                : QStringLiteral("Thanks for the notes. I moved the budget section up, since that is "
                                                 "what the board will ask about first, and cut the appendix.");
            // Takes 0, 3, 6 and so on name no application, so the rows cover that case too.
            take.appId = i % 3 ? QStringLiteral("org.gnome.TextEditor") : QString();
            context->insert(std::make_shared<Sample>(take, QStringLiteral("take-%1").arg(i), QStringLiteral("UTC")));
        }
        context->save();
        appearance.setChoice(false);
        platform::registerUiQmlTypes(appearance, reduceMotion);
        // Made after the save and the type registration, so the window's first read finds the
        // whole store.
        window = std::make_unique<MainWindow>(MainWindow::Models { dictation, dataset, icons },
            MainWindow::World {
                .defaults = platform::Defaults::standard(),
                .catalog = catalog,
                .appearance = appearance,
                .calendar = calendar,
                .loginItem = loginItem,
                .statistics = noStatistics,
                .cameraGranted = [] { return true; },
                .requestCamera = []() -> QCoro::Task<bool> { co_return true; },
                .wake = [] {},
            });
        // Lets the window finish its first read here. Otherwise that read could land inside a
        // benchmark's loop and replace the samples it had set.
        while (!window->isRead())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // The order of the members matters: the initializers below use members above them, as the
    // dataset does with this folder's path.
    testing::TemporaryHome home;
    Dataset dataset { home.path() + QStringLiteral("/support") };
    QTemporaryDir iconFolder;
    testing::FakeDesktopEntries entries;
    AppIcons icons { entries, iconFolder.path() };
    Dictation dictation;
    platform::Appearance appearance;
    platform::ReduceMotion reduceMotion;
    platform::CalendarEvents calendar;
    NoLoginItem loginItem;
    Catalog catalog { platform::Defaults::standard() };
    MenuTracking menus;
    QuietAnnouncer announcer;
    HistoryServices services { { .menus = menus,
        .announcer = announcer,
        .pasteboard = [](const QString&) {},
        .clock = platform::ContinuousClock::shared(),
        .wallClock = platform::WallClock::shared(),
        .appearance = appearance,
        .name = [] { return std::optional(QStringLiteral("Ada")); },
        .locale = QStringLiteral("en_US") } };
    // A pointer, because the window can be made only in the constructor's body, once the store is
    // filled.
    std::unique_ptr<MainWindow> window;
};

World& world()
{
    // Built by the first benchmark that asks, outside its timed loop, and kept for the rest. The
    // library may call a benchmark function several times to settle its iteration count, and those
    // calls share this store too. It is not deleted, so no destructor runs at exit.
    static World* shared = new World;
    return *shared;
}

// The rows' models of the first `count` rows, as a view asks for them.
void touchRows(HistoryPage& page, int count)
{
    // Stops at the shorter of `count` and the list, so a page with fewer rows is fine.
    // DoNotOptimize keeps the compiler from dropping the otherwise unused results.
    const auto& rows = page.rows()->rows();
    for (int i = 0; i < count && i < rows.size(); ++i)
        benchmark::DoNotOptimize(page.rows()->row(rows.at(i).id));
}

void FirstPage(benchmark::State& state)
{
    World& w = world();
    HistoryPage page;
    page.attach(*w.window, w.services);
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied outside the timing, so that the timed call fills the page from nothing rather
        // than setting the same 25 takes again.
        w.window->setSamples({});
        state.ResumeTiming();
        // The timed part covers the store's read, the page's update through the window, and the
        // row models.
        w.window->setSamples(w.dataset.page(std::nullopt));
        touchRows(page, Dataset::perPage);
    }
    // Checked once after the loop, on the rows the last iteration left.
    if (page.rows()->rowCount() != Dataset::perPage)
        state.SkipWithError("the first page is not 25 rows");
}
BENCHMARK(FirstPage)->Unit(benchmark::kMillisecond);

void ReferenceBareQueryOfTheFirstPage(benchmark::State& state)
{
    World& w = world();
    sqlite3* database = nullptr;
    // The temporary UTF-8 path lives until the end of this full expression, which is long enough
    // for the call.
    if (sqlite3_open_v2(w.dataset.container()->file().toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        state.SkipWithError("the store cannot be opened");
        return;
    }
    sqlite3_stmt* statement = nullptr;
    // Prepared once, so the loop measures running the query and not parsing or planning it.
    sqlite3_prepare_v2(database, "SELECT * FROM ZSAMPLE ORDER BY ZRECORDEDAT DESC LIMIT 25", -1, &statement, nullptr);
    for (auto _ : state) {
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Reading the columns as text makes SQLite fetch and convert the values; stepping
            // alone would leave much of that work undone.
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
            ++rows;
        }
        // Rewinds the statement, so the next iteration runs the query from its first row.
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(rows);
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(statement);
    sqlite3_close(database);
}
BENCHMARK(ReferenceBareQueryOfTheFirstPage)->Unit(benchmark::kMillisecond);

// The takes down to `depth`, as the loader would have read them.
QList<std::shared_ptr<Sample>> loaded(int depth)
{
    // Starts with the newest page and appends the one after the last take's time until `depth` is
    // reached. With 25 takes a page, 1,000 takes 40 reads and 500 takes 20. A depth that is no
    // multiple of 25 is rounded up to a whole page. The store must hold at least `depth` takes, or
    // the loop would go on asking for empty pages.
    QList<std::shared_ptr<Sample>> samples = world().dataset.page(std::nullopt);
    while (samples.size() < depth)
        samples.append(world().dataset.page(samples.last()->recordedAt()));
    return samples;
}

void PageEndLoadAThousandDeep(benchmark::State& state)
{
    World& w = world();
    const QList<std::shared_ptr<Sample>> deep = loaded(1000);
    for (auto _ : state) {
        state.PauseTiming();
        w.window->setMore(true);
        // Back to 1,000 takes, since the previous iteration left 1,025 in the shared window.
        w.window->setSamples(deep);
        HistoryPage page;
        page.attach(*w.window, w.services);
        // Makes the models of the first 15 rows before the timing, as if a view were already
        // showing them.
        touchRows(page, 15);
        state.ResumeTiming();
        page.loadMore();
        state.PauseTiming();
        // The count is read straight after loadMore(), with no event loop between, so the load has
        // to be complete when the call returns: 1,000 + 25.
        if (w.window->samples().size() != 1025)
            state.SkipWithError("the load did not add a page");
        state.ResumeTiming();
    }
}
BENCHMARK(PageEndLoadAThousandDeep)->Unit(benchmark::kMillisecond);

void ReferenceStorePageAThousandDeep(benchmark::State& state)
{
    // The same starting point as the page-end load, so the difference between the two is the
    // page's own work.
    const QList<std::shared_ptr<Sample>> deep = loaded(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(world().dataset.page(deep.last()->recordedAt()).size());
}
BENCHMARK(ReferenceStorePageAThousandDeep)->Unit(benchmark::kMillisecond);

struct Screen {
    Screen()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The QML text in page() finds the services under this name, so the two must change
        // together.
        engine.rootContext()->setContextProperty(QStringLiteral("benchServices"), &world().services);
        window.resize(683, 448);
        window.show();
    }
    std::unique_ptr<QQuickItem> page()
    {
        QQmlComponent component(&engine);
        component.setData(
            "import Veltrin.Window\nHistoryPage { width: 683; height: 448; services: benchServices }", QUrl());
        // Passed as an initial property, so the main window is set before the page's creation
        // completes.
        auto* object = component.createWithInitialProperties(
            { { QStringLiteral("mainWindow"), QVariant::fromValue(world().window.get()) } });
        // The caller owns the item; the window's content item is only its visual parent. Dropping
        // the pointer therefore takes the page off the window. If the QML fails to load, the
        // result is null.
        auto item = std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(object));
        if (item)
            item->setParentItem(window.contentItem());
        return item;
    }
    QQmlEngine engine;
    QQuickWindow window;
};

Screen& screen()
{
    // Building the screen also calls world(), so the store is filled first if no benchmark has
    // used it yet.
    static Screen* shared = new Screen;
    return *shared;
}

void PageBuiltAndFirstDrawn(benchmark::State& state)
{
    World& w = world();
    w.window->setSamples(w.dataset.page(std::nullopt));
    // The QML types are compiled once a run, by the first page.
    screen().page().reset();
    for (auto _ : state) {
        auto item = screen().page();
        if (!item) {
            state.SkipWithError("the page could not be made");
            return;
        }
        // grabWindow() renders the scene and hands back the pixels, so the drawing is finished
        // within the timing.
        const QImage frame = screen().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        // The page is removed and the events this leaves are handled while the clock is stopped,
        // so the next iteration starts from an empty window.
        item.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
// UseRealTime makes wall-clock time decide the iteration count, so time spent off this thread's
// CPU is counted as well.
BENCHMARK(PageBuiltAndFirstDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameWhileScrolling(benchmark::State& state)
{
    World& w = world();
    w.window->setMore(true);
    w.window->setSamples(loaded(500));
    auto item = screen().page();
    // Found by its objectName, so the page's QML has to keep a child called "list".
    auto* list = item->findChild<QQuickItem*>(QStringLiteral("list"));
    double y = 0;
    for (auto _ : state) {
        // 8 points a frame, one way through 500 takes and back.
        y += 8;
        // The position grows by 8 and wraps at 12,000: frame 1,499 is drawn at 11,992 points and
        // frame 1,500 at 0 again, in one jump.
        list->setProperty("contentY", std::fmod(y, 12000.0));
        const QImage frame = screen().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    // kIsRate divides the count by the elapsed time, which is real time here: 120 frames in 2
    // seconds give 60.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FrameWhileScrolling)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceEmptyWindowFrame(benchmark::State& state)
{
    // The window is empty because the other benchmarks own their pages and drop them before they
    // return.
    for (auto _ : state) {
        const QImage frame = screen().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ReferenceEmptyWindowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Sets up no fixture itself: the store and the window come into being when a benchmark first asks
// for them.
int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv);
}
