// The settings controls, on the software renderer at scale 2, one core:
// (a) a card of every control built and first drawn, against an empty item
//     built and drawn in the same window;
// (b) a frame while a tag pulses and a bar sweeps, against a frame of the
//     same card standing still;
// (c) an XTest tap of the right Control key on a private Xvfb to the
//     recorded shortcut stored in the defaults, against the same tap to
//     Hotkey.changed (the landed path over the same key source);
// (d) storing the shortcut: Defaults::set, which commits the file before it
//     returns, against Defaults::store, which the recorder uses.
// Latencies are p50 and p99 over every tap in milliseconds.

#include "bench/KeyLatency.hpp"
#include "bench/WindowWorld.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "tests/support/FakeClock.hpp"
#include "window/controls/Dropdown.hpp"
#include "window/controls/Pill.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Window_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)

namespace {

using namespace veltrin;
using namespace std::chrono_literals;
using bench::Clock;

const QString shortcutKey = QStringLiteral("dictationShortcut");

const char* card = R"(
import QtQuick
import Veltrin.Window.Controls
Column {
    property bool moving: false
    width: 460
    SettingsRow { width: 460; icon: "keyboard"; title: "Dictation Shortcut"
        subtitle: "Hold to speak. Press twice to speak hands-free."; ShortcutField { recorder: shortcutRecorder } }
    SettingsRow { width: 460; icon: "video"; title: "Video Dictation"; subtitle: "Use your camera to dictate silently."
        RowSwitch { title: "Video Dictation"; checked: true } }
    SettingsRow { width: 460; icon: "text.badge.checkmark"; title: "Text Formatting"
        Tag { text: "Downloading"; busy: moving } }
    SettingsRow { width: 460; icon: "arrow.down.circle"; title: "Veltrin Updates"; Pill { work: updatePill } }
    SettingsRow { width: 460; icon: "paintpalette"; title: "Accent Color"; Dropdown { model: accents } }
    SettingsRow { width: 460; icon: "circle.lefthalf.filled"; title: "Appearance"
        Row { spacing: 8; Thumbnail { theme: "System"; chosen: true } Thumbnail { theme: "Light" }
              Thumbnail { theme: "Dark" } } }
    RowBar { x: 12; width: 436; fraction: moving ? undefined : 0.5 }
})";

struct Views {
    Views()
    {
        QQmlContext* context = world.engine.rootContext();
        context->setContextProperty(QStringLiteral("shortcutRecorder"), &recorder);
        context->setContextProperty(QStringLiteral("updatePill"), &pill);
        context->setContextProperty(QStringLiteral("accents"), &accents);
    }

    std::unique_ptr<QQuickItem> build(const char* qml, bool moving)
    {
        return world.build(
            QString::fromUtf8(qml), moving ? QVariantMap { { QStringLiteral("moving"), true } } : QVariantMap {});
    }

    bench::WindowWorld world;
    QQuickWindow& window = world.window;
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    testing::FakeClock clock;
    platform::XInputKeySource source;
    ShortcutRecorder recorder { source, defaults, shortcutKey, [] { return true; } };
    Pill pill { QStringLiteral("Check now"), [] {}, clock };
    Dropdown accents { { { QStringLiteral("Pink"), QStringLiteral("Pink"), std::nullopt, QColor(255, 45, 85) } },
        QStringLiteral("Pink"), {} };
};

// Made at first use; gone before the application, whose threads its queues wait for.
std::optional<Views>& viewsWorld()
{
    static std::optional<Views> shared;
    return shared;
}

Views& views()
{
    if (!viewsWorld())
        viewsWorld().emplace();
    return *viewsWorld();
}

void drawnAfterBuilding(benchmark::State& state, const char* qml)
{
    views().build(qml, false).reset(); // the types compile once a run
    for (auto _ : state) {
        auto item = views().build(qml, false);
        const QImage frame = views().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        item.reset();
    }
}

void CardBuiltAndFirstDrawn(benchmark::State& state)
{
    drawnAfterBuilding(state, card);
}
BENCHMARK(CardBuiltAndFirstDrawn)->Unit(benchmark::kMillisecond);

void ReferenceEmptyItemBuiltAndDrawn(benchmark::State& state)
{
    drawnAfterBuilding(state, "import QtQuick\nItem { width: 460; height: 400 }");
}
BENCHMARK(ReferenceEmptyItemBuiltAndDrawn)->Unit(benchmark::kMillisecond);

// The Settings page over its bindings and a fresh main window, as the pages
// make it on each switch to Settings; against an empty page of the same size.
void settingsPage(benchmark::State& state, bool draws)
{
    auto window = views().world.makeWindow();
    const QString qml
        = QStringLiteral("import QtQuick\nimport Veltrin.Window\nSettingsPage { width: 683; height: 448 }");
    const auto build = [&] {
        auto page = views().world.makePage(*window);
        auto item = views().world.build(qml, { { QStringLiteral("page"), QVariant::fromValue(page.get()) } });
        return std::pair(std::move(page), std::move(item));
    };
    build(); // the types compile once a run
    bench::WindowWorld::drain();
    for (auto _ : state) {
        auto [page, item] = build();
        if (draws) {
            const QImage frame = views().window.grabWindow();
            benchmark::DoNotOptimize(frame.constBits());
        }
        item.reset();
        page.reset();
        state.PauseTiming();
        bench::WindowWorld::drain();
        state.ResumeTiming();
    }
}

void SettingsPageBuiltAndFirstDrawn(benchmark::State& state)
{
    settingsPage(state, true);
}
BENCHMARK(SettingsPageBuiltAndFirstDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// Part of the above: the page's model and views made, not drawn.
void SettingsPageBuilt(benchmark::State& state)
{
    settingsPage(state, false);
}
BENCHMARK(SettingsPageBuilt)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceEmptyPageBuiltAndDrawn(benchmark::State& state)
{
    drawnAfterBuilding(state, "import QtQuick\nItem { width: 683; height: 448 }");
}
BENCHMARK(ReferenceEmptyPageBuiltAndDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void frames(benchmark::State& state, bool moving)
{
    auto item = views().build(card, moving);
    for (auto _ : state) {
        QCoreApplication::processEvents(); // the animations step
        const QImage frame = views().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void FrameWhileATagPulsesAndABarSweeps(benchmark::State& state)
{
    frames(state, true);
}
BENCHMARK(FrameWhileATagPulsesAndABarSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceFrameStandingStill(benchmark::State& state)
{
    frames(state, false);
}
BENCHMARK(ReferenceFrameStandingStill)->Unit(benchmark::kMillisecond)->UseRealTime();

using bench::report;
using bench::rightControl;
using bench::since;
using bench::startServer;

void XTestTapToStoredShortcut(benchmark::State& state)
{
    if (!startServer(state))
        return;
    testing::XTestKeyboard keyboard;
    platform::XInputKeySource source;
    QTemporaryDir folder;
    platform::Defaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ShortcutRecorder recorder(source, defaults, shortcutKey, [] { return true; });
    std::vector<double> latencies;
    for (auto _ : state) {
        defaults.set(shortcutKey, QStringLiteral("524288 49  "));
        recorder.start();
        keyboard.press(rightControl);
        const Clock::time_point start = Clock::now();
        keyboard.release(rightControl);
        while (recorder.isRecording())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        latencies.push_back(since(start));
    }
    report(state, std::move(latencies));
}
BENCHMARK(XTestTapToStoredShortcut)->Iterations(500)->Unit(benchmark::kMillisecond);

// What storing the shortcut costs the main thread: set() commits the file
// (lock, read, write, fsync, rename) before it returns; store() leaves that to
// the defaults' writer thread.
void storing(benchmark::State& state, bool commits)
{
    QTemporaryDir folder;
    platform::Defaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    std::vector<double> latencies;
    int i = 0;
    for (auto _ : state) {
        const QString shortcut = ++i % 2 ? QStringLiteral("786432 2 d") : QStringLiteral("8388608 - ");
        const Clock::time_point start = Clock::now();
        commits ? defaults.set(shortcutKey, shortcut) : defaults.store(shortcutKey, shortcut);
        latencies.push_back(since(start));
        state.PauseTiming();
        defaults.flush();
        state.ResumeTiming();
    }
    report(state, std::move(latencies));
}

void ReferenceDefaultsSetCommitsTheFile(benchmark::State& state)
{
    storing(state, true);
}
BENCHMARK(ReferenceDefaultsSetCommitsTheFile)->Iterations(500)->Unit(benchmark::kMillisecond);

void DefaultsStoreLeavesTheFileToItsWriter(benchmark::State& state)
{
    storing(state, false);
}
BENCHMARK(DefaultsStoreLeavesTheFileToItsWriter)->Iterations(500)->Unit(benchmark::kMillisecond);

void ReferenceXTestPressToHotkeyChanged(benchmark::State& state)
{
    bench::xtestPressToHotkeyChanged(state);
}
BENCHMARK(ReferenceXTestPressToHotkeyChanged)->Iterations(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv, [] {
        viewsWorld().reset();
        bench::server.reset();
        bench::display.reset();
    });
}
