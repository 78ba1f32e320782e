#pragma once
// What the benchmarks of the main window's pages share: a MainWindow over a
// real store in a temporary home (the window tests' world, with a statistics
// read that answers at once and a login item that is off), the Settings
// page's bindings over it, and one QML engine and window at the size of the
// pages, light, with every module the pages import.

#include "catalog/Catalog.hpp"
#include "dictation/Devices.hpp"
#include "dictation/Dictation.hpp"
#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "store/Dataset.hpp"
#include "tests/support/FakeDesktopEntries.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "window/MainWindow.hpp"
#include "window/SettingsPage.hpp"
#include "window/WindowSettings.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace veltrin::bench {

class OffLoginItem final : public platform::LoginItem {
public:
    QCoro::Task<bool> isOn() override { co_return false; }
    bool setOn(bool) override { return true; }
};

struct WindowWorld {
    WindowWorld()
    {
        appearance.setChoice(false);
        platform::registerUiQmlTypes(appearance, reduceMotion);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(863, 448);
        window.show();
    }

    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(MainWindow::Models { dictation, dataset, icons },
            MainWindow::World {
                .defaults = platform::Defaults::standard(),
                .catalog = catalog,
                .appearance = appearance,
                .calendar = calendar,
                .loginItem = loginItem,
                .statistics = [this](QString, std::stop_token) -> QCoro::Task<Statistics> { co_return statistics; },
                .cameraGranted = [] { return true; },
                .requestCamera = []() -> QCoro::Task<bool> { co_return true; },
                .wake = [] {},
            });
    }

    std::unique_ptr<SettingsPage> makePage(MainWindow& mainWindow)
    {
        return std::make_unique<SettingsPage>(SettingsPage::World {
            .window = mainWindow,
            .defaults = platform::Defaults::standard(),
            .format = { [] { return ModelState::ready(); }, [] { return true; }, [](bool) {} },
            .speaker = { [] { return ModelState::ready(); }, [] { return true; }, [](bool) {} },
            .devices = devices,
            .recorder = recorder,
            .clock = platform::ContinuousClock::shared(),
            .granted = [] { return QList<Input> { Input::microphone }; },
            .settle = [] {},
            .contact = [] {},
            .update = [] {},
            .check = [] {},
            .takeReveal = [] { return false; },
            .setAutomaticChecks = [](bool) {},
        });
    }

    // `qml`'s root, made with `properties` and put in the window.
    std::unique_ptr<QQuickItem> build(const QString& qml, const QVariantMap& properties = {})
    {
        QQmlComponent component(&engine);
        component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/bench/View.qml")));
        auto* context = new QQmlContext(engine.rootContext());
        auto item = std::unique_ptr<QQuickItem>(
            qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties, context)));
        if (!item) {
            qWarning("%s", qPrintable(component.errorString()));
            delete context;
            return nullptr;
        }
        context->setParent(item.get());
        item->setParentItem(window.contentItem());
        return item;
    }

    // Runs what earlier iterations left posted (the refreshes of windows
    // gone, deferred deletes), outside the timing.
    static void drain()
    {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    testing::TemporaryHome home;
    platform::Appearance appearance;
    platform::ReduceMotion reduceMotion;
    Dataset dataset { home.path() + QStringLiteral("/support") };
    testing::FakeDesktopEntries entries;
    QTemporaryDir iconFolder;
    AppIcons icons { entries, iconFolder.path() };
    Dictation dictation;
    platform::CalendarEvents calendar;
    OffLoginItem loginItem;
    Catalog catalog { platform::Defaults::standard() };
    Statistics statistics { QDateTime::currentDateTime() };
    Devices devices { platform::DeviceList::shared(), platform::Defaults::standard() };
    platform::FakeKeySource keys;
    ShortcutRecorder recorder { keys, platform::Defaults::standard(), WindowSettings::dictationShortcut,
        [] { return true; } };
    QQmlEngine engine;
    QQuickWindow window;
};

// The main() of a benchmark of views: the offscreen software renderer at
// scale 2; `teardown` runs before the application object goes.
inline int runViewBenchmarks(int argc, char** argv, const std::function<void()>& teardown)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    teardown();
    return 0;
}

} // namespace veltrin::bench
