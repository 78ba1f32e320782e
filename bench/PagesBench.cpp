// The main window's pages, on the software renderer at scale 2. Run on two
// processors, as the program runs (`taskset -c <two processors> pages_bench`): the
// settings' writer thread encodes and writes the file beside the main
// thread, so on one processor keep()'s wall clock would count the writer's
// work too.
// (a) the Debug page, and the Languages page with every catalogue language,
//     each built and first drawn, against an empty page built and drawn in
//     the same window;
// (b) keep() over 2,000 words (trimmed, repeats dropped, stored, the rows
//     following), against a plain join of the same words, the cleaning
//     alone, the store's hand-over alone and the synchronous write of the
//     same text;
// (c) the main-thread work of one synchronisation tick over a store of
//     10,000 takes (the counts applied and the tag's text and dot read),
//     against Dataset::sent() alone, its read on the store's queue.

#include "bench/ViewBenchmarks.hpp"
#include "catalog/Catalog.hpp"
#include "dictation/Dictation.hpp"
#include "insights/AppIcons.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeDesktopEntries.hpp"
#include "window/DebugPage.hpp"
#include "window/LanguagesPage.hpp"
#include "window/MainWindow.hpp"
#include "window/VocabularyPage.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <optional>

#include <memory>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Window_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_DictationPlugin)

namespace {

using namespace veltrin;

class NoLoginItem final : public platform::LoginItem {
public:
    QCoro::Task<bool> isOn() override { co_return false; }
    bool setOn(bool) override { return true; }
};

DebugPage::Holder holder(ModelState state)
{
    return { [state] { return state; }, []() -> QCoro::Task<> { co_return; }, [] {}, [] { return true; }, [](bool) {} };
}

struct Pages {
    Pages()
    {
        appearance.setChoice(false);
        platform::registerUiQmlTypes(appearance, reduceMotion);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("debugModel"), &debug);
        engine.rootContext()->setContextProperty(QStringLiteral("mainWindow"), &window);
        engine.rootContext()->setContextProperty(QStringLiteral("languagesModel"), &languages);
        quick.resize(683, 448);
        quick.show();
    }

    std::unique_ptr<QQuickItem> build(const char* qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
        auto item = std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(component.create()));
        if (!item)
            qFatal("%s", qPrintable(component.errorString()));
        item->setParentItem(quick.contentItem());
        return item;
    }

    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    platform::Appearance appearance;
    platform::ReduceMotion reduceMotion;
    Catalog catalog { defaults };
    Dataset dataset { folder.filePath(QStringLiteral("support")) };
    Dictation dictation;
    testing::FakeDesktopEntries entries;
    AppIcons icons { entries, folder.filePath(QStringLiteral("icons")) };
    platform::CalendarEvents calendar;
    NoLoginItem loginItem;
    testing::FakeClock clock;
    MainWindow window { { dictation, dataset, icons },
        { .defaults = defaults,
            .catalog = catalog,
            .appearance = appearance,
            .calendar = calendar,
            .loginItem = loginItem,
            .statistics = [](QString, std::stop_token) -> QCoro::Task<Statistics> {
                co_return Statistics(QDateTime::currentDateTime());
            },
            .cameraGranted = [] { return false; },
            .requestCamera = []() -> QCoro::Task<bool> { co_return false; },
            .wake = [] {} } };
    DebugPage debug { DebugPage::World { .window = window,
        .defaults = defaults,
        .dataset = dataset,
        .clock = clock,
        .capture = nullptr,
        .speech = holder(ModelState::ready()),
        .speechBusy = [] { return false; },
        .removeSpeech = []() -> QCoro::Task<> { co_return; },
        .personalSwitching = [] { return false; },
        .video = holder(ModelState::downloading(0.42)),
        .videoSwitching = [] { return false; },
        .videoPersonal = [] { return false; },
        .format = holder(ModelState::downloaded()),
        .speaker = holder(ModelState::missing()),
        .recording = [] { return false; },
        .processing = [] { return false; },
        .candidates = [] { return QStringList { QStringLiteral("audio/v3") }; },
        .settle = [] {},
        .signedIn = [] { return true; },
        .showCamera = [](bool) {},
        .drawMarks = [](Marks) {},
        .openFolder = [](const QString&) { return true; },
        .removeTree = [](QString) -> QCoro::Task<> { co_return; },
        .compiledCache = QString() } };
    LanguagesPage languages { { defaults, catalog, [] {} } };
    QQmlEngine engine;
    QQuickWindow quick;
};

// Made at first use; gone before the application, whose threads its queues wait for.
std::optional<Pages>& world()
{
    static std::optional<Pages> shared;
    return shared;
}

Pages& pages()
{
    if (!world())
        world().emplace();
    return *world();
}

void firstDrawn(benchmark::State& state, const char* qml)
{
    pages().build(qml).reset(); // the types compile once a run
    for (auto _ : state) {
        auto item = pages().build(qml);
        const QImage frame = pages().quick.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        item.reset();
    }
}

const char* debugPage = "import QtQuick\nimport Veltrin.Window\n"
                        "DebugPage { width: 683; height: 448; page: debugModel; window: mainWindow }";
const char* languagesPage = "import QtQuick\nimport Veltrin.Window\n"
                            "LanguagesPage { width: 683; height: 448; languages: languagesModel }";

void DebugPageFirstDrawn(benchmark::State& state)
{
    firstDrawn(state, debugPage);
}
BENCHMARK(DebugPageFirstDrawn)->Unit(benchmark::kMillisecond);

void LanguagesPageFirstDrawn(benchmark::State& state)
{
    state.counters["languages"] = double(pages().languages.rowCount());
    firstDrawn(state, languagesPage);
}
BENCHMARK(LanguagesPageFirstDrawn)->Unit(benchmark::kMillisecond);

void ReferenceEmptyPageFirstDrawn(benchmark::State& state)
{
    firstDrawn(state, "import QtQuick\nItem { width: 683; height: 448 }");
}
BENCHMARK(ReferenceEmptyPageFirstDrawn)->Unit(benchmark::kMillisecond);

QStringList words()
{
    QStringList list;
    for (int i = 0; i < 2000; ++i)
        list.append(QStringLiteral("  Word%1\t").arg(i % 1900)); // 100 repeats
    return list;
}

void KeepTwoThousandWords(benchmark::State& state)
{
    VocabularyPage page(pages().defaults);
    const QStringList list = words();
    bool flip = false;
    for (auto _ : state) {
        QStringList changed = list;
        changed[0] = flip ? QStringLiteral("first") : QStringLiteral("other"); // a real change to store
        flip = !flip;
        benchmark::DoNotOptimize(page.keep(changed));
    }
    pages().defaults.flush(); // the writer's last write stays out of the next benchmark
}
BENCHMARK(KeepTwoThousandWords)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same without the store's write: the list cleaned and compared.
void KeepTwoThousandWordsNormalised(benchmark::State& state)
{
    const QStringList list = words();
    for (auto _ : state) {
        QString joined = VocabularyPage::normalised(list);
        benchmark::DoNotOptimize(joined.constData());
    }
}
BENCHMARK(KeepTwoThousandWordsNormalised)->Unit(benchmark::kMicrosecond);

// Writes the same text as keep() by `write`, changed at each turn.
void writeVocabulary(benchmark::State& state, bool (platform::Defaults::*write)(const QString&, const QVariant&))
{
    const QString joined = VocabularyPage::normalised(words());
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(
            (pages().defaults.*write)(QStringLiteral("vocabulary"), flip ? joined : joined + u'x'));
    }
    pages().defaults.flush();
}

// The store's hand-over alone (what keep() waits for).
void ReferenceDefaultsStore(benchmark::State& state)
{
    writeVocabulary(state, &platform::Defaults::store);
}
BENCHMARK(ReferenceDefaultsStore)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The synchronous write of the same text, which keep() no longer waits for.
void ReferenceDefaultsWrite(benchmark::State& state)
{
    writeVocabulary(state, &platform::Defaults::set);
}
BENCHMARK(ReferenceDefaultsWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ReferencePlainJoin(benchmark::State& state)
{
    const QStringList list = words();
    for (auto _ : state) {
        QString joined = list.join(QLatin1Char('\n'));
        benchmark::DoNotOptimize(joined.constData());
    }
}
BENCHMARK(ReferencePlainJoin)->Unit(benchmark::kMicrosecond);

void fill(Dataset& dataset)
{
    static bool filled = false;
    if (std::exchange(filled, true))
        return;
    auto context = dataset.container()->newContext();
    for (int i = 0; i < 10000; ++i) {
        Dataset::Take take;
        take.recordedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * i);
        take.mode = QStringLiteral("Audio");
        take.output = QStringLiteral("short");
        auto sample = std::make_shared<Sample>(take, QStringLiteral("take-%1").arg(i), QStringLiteral("UTC"));
        sample->setUploaded(i % 3 == 0);
        context->insert(sample);
    }
    context->save();
}

std::optional<std::pair<qint64, qint64>> readSent(Dataset& dataset)
{
    std::optional<std::pair<qint64, qint64>> counts;
    bool done = false;
    auto reading = [&]() -> QCoro::Task<> {
        counts = co_await dataset.sent();
        done = true;
    };
    auto task = reading();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return counts;
}

void SyncTickMainThreadWork(benchmark::State& state)
{
    Dataset& dataset = pages().dataset;
    fill(dataset);
    const auto counts = readSent(dataset);
    DebugPage& page = pages().debug;
    qint64 step = 0;
    for (auto _ : state) {
        page.setCounts(std::pair { counts->first + (++step % 2), counts->second }); // a change each tick
        benchmark::DoNotOptimize(page.syncText());
        benchmark::DoNotOptimize(page.syncDone());
    }
    state.counters["takes"] = double(counts->second);
}
BENCHMARK(SyncTickMainThreadWork)->Unit(benchmark::kMicrosecond);

void ReferenceDatasetSentAlone(benchmark::State& state)
{
    Dataset& dataset = pages().dataset;
    fill(dataset);
    for (auto _ : state)
        benchmark::DoNotOptimize(readSent(dataset));
}
BENCHMARK(ReferenceDatasetSentAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv, [] { world().reset(); });
}
