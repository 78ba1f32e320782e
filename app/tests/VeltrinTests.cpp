// The composition root: the start-up order, the URL callbacks, the spoken
// languages of an onboarded user and the placing of the main window.

#include "achievements/Achievements.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/NotchReasons.hpp"
#include "app/SupportWindow.hpp"
#include "app/Veltrin.hpp"
#include "app/VeltrinApp.hpp"
#include "app/WindowContent.hpp"
#include "app/WindowFrame.hpp"
#include "app/permissions/Trust.hpp"
#include "app/updates/Updates.hpp"
#include "app/updates/tests/FakeUpdater.hpp"
#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Shortcut.hpp"
#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"
#include "lipreading/VideoModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/Downloader.hpp"
#include "models/Model.hpp"
#include "models/ModelDownloadError.hpp"
#include "models/ModelList.hpp"
#include "onboarding/flow/OnboardingFlow.hpp"
#include "overlay/NotchHitArea.hpp"
#include "overlay/Overlay.hpp"
#include "overlay/light/tests/UiTypes.hpp"
#include "personal/PersonalModel.hpp"
#include "personal/Sending.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "platform/clipboard/SystemClipboard.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "platform/input/KeyPoster.hpp"
#include "platform/keychain/KeychainHealth.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "platform/shell/Tray.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/ui/DesktopSettings.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "service/APILog.hpp"
#include "service/Account.hpp"
#include "service/Credentials.hpp"
#include "service/Retry.hpp"
#include "service/tests/AccountTesting.hpp"
#include "speech/AudioModel.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Reader.hpp"
#include "speech/SpeakerModel.hpp"
#include "speech/Speakers.hpp"
#include "speech/tests/SpeakerTesting.hpp"
#include "store/Dataset.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/Pixels.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/SystemInstallBundle.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "ui/AppIcon.hpp"
#include "window/MainWindow.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>
#include <QXmlStreamReader>
#include <QtQml/qqmlextensionplugin.h>

#include "models/Downloader.hpp"
#include "platform/concurrency/Continuation.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <atomic>
#include <mutex>
#include <thread>

#include <cmath>
#include <map>

Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Overlay_LightPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Personal_RevealPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)

namespace veltrin {
namespace {

using testing::FakeClock;
using testing::RecordingTelemetry;
using testing::TemporaryHome;
using testing::UseFakeClock;
using testing::waitUntil;

const QString scheme = QStringLiteral("veltrin");

QStringList strings(const std::vector<const char*>& texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// The storage and the service behind the model downloads: each fetch is
// recorded; it waits until the test installs that model's folder, or, when
// the test set `installNow`, is installed at once by it.
class HeldDownloader final : public Downloader {
public:
    using Install = std::function<void(const QString& model, const QString& into)>;

    HeldDownloader(QStringList& loads, std::mutex& loadsMutex, const Install& installNow)
        : m_loads(loads)
        , m_loadsMutex(loadsMutex)
        , m_installNow(installNow)
    {
    }

    QCoro::Task<> fetch(
        Kind, QString model, QString into, std::optional<QSet<QString>>, Report, std::stop_token) override
    {
        {
            const std::lock_guard lock(m_loadsMutex);
            m_loads << QStringLiteral("download ") + model;
        }
        if (m_installNow) {
            m_installNow(model, into);
            co_return;
        }
        platform::Continuation<> installed;
        m_waiting.insert_or_assign(model, Waiting { into, installed });
        co_await installed;
    }
    [[nodiscard]] std::optional<double> resumable(const QString&) const override { return std::nullopt; }

    // Installs the folder of the waiting download of `model` and ends it.
    void install(const QString& model)
    {
        auto waiting = m_waiting.extract(model);
        ASSERT_FALSE(waiting.empty()) << "no download of " << model.toStdString() << " waits";
        QDir().mkpath(waiting.mapped().into);
        waiting.mapped().installed.resume();
    }

private:
    struct Waiting {
        QString into;
        platform::Continuation<> installed;
    };

    QStringList& m_loads;
    std::mutex& m_loadsMutex;
    const Install& m_installNow;
    std::map<QString, Waiting> m_waiting;
};

// A speech reader that reads the same words whatever it hears.
class ScriptedReader final : public Reader {
public:
    explicit ScriptedReader(QString model)
        : m_model(std::move(model))
    {
    }
    [[nodiscard]] QString model() const override { return m_model; }
    [[nodiscard]] Instant ran() const override { return platform::ContinuousClock::shared().now(); }
    [[nodiscard]] QString settled() const override { return {}; }
    void warm() override { }
    void forget() override { }
    void learn(const QStringList&) override { }
    void prompt(const std::optional<QString>&) override { }
    void hear(std::span<const float>) override { }
    [[nodiscard]] QString read() override { return QStringLiteral(" scripted words "); }

private:
    QString m_model;
};

// No capture device may be opened: the sessions of a take stay without input.
// The cues' players, heard by the test: which cue plays, and when they are made.
class RecordingCues final : public CueSounds {
public:
    RecordingCues(const platform::Defaults& defaults, std::vector<Cue>& cues, QStringList& trace)
        : CueSounds(defaults)
        , m_cues(cues)
        , m_trace(trace)
    {
    }
    void preload() override { m_trace << QStringLiteral("cues"); }
    void play(Cue cue) override { m_cues.push_back(cue); }

private:
    std::vector<Cue>& m_cues;
    QStringList& m_trace;
};

// Stands in for the takes' lip-reading reader, whose warm-ups the test scripts.
class WarmingReader final : public VideoReader {
public:
    explicit WarmingReader(std::function<QCoro::Task<bool>(QString folder)> warming)
        : m_warming(std::move(warming))
    {
    }
    QCoro::Task<bool> warm(QString folder, platform::TaskPriority) override { return m_warming(std::move(folder)); }

private:
    std::function<QCoro::Task<bool>(QString folder)> m_warming;
};

class NoPermissions final : public platform::PermissionSystem {
public:
    bool isGranted(platform::Permission) override { return false; }
    void open(const QUrl&) override { }
    bool isSettingsApplication(qint64) override { return false; }
    void activateApplication() override { }
};

// No window of another application is known.
class NoWindows final : public platform::WindowSystem {
public:
    std::optional<platform::WindowList> windows() override { return std::nullopt; }
    bool hasExtension(const QByteArray&) override { return false; }
};

class EmptyClipboard final : public platform::SystemClipboard {
public:
    qint64 change() override { return 1; }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>&) override
    {
        return platform::ClipboardContents {};
    }
    std::optional<qint64> write(const platform::ClipboardContents&) override { return 2; }
};

// A clipboard that holds what is put on it, by the program or by another
// application, and counts every new owner.
class HeldClipboard final : public platform::SystemClipboard {
public:
    qint64 change() override
    {
        const std::lock_guard lock(m_mutex);
        return m_change;
    }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>&) override
    {
        const std::lock_guard lock(m_mutex);
        return m_contents;
    }
    std::optional<qint64> write(const platform::ClipboardContents& contents) override
    {
        const std::lock_guard lock(m_mutex);
        m_contents = contents;
        return ++m_change;
    }
    [[nodiscard]] platform::ClipboardContents contents()
    {
        const std::lock_guard lock(m_mutex);
        return m_contents;
    }

private:
    std::mutex m_mutex;
    platform::ClipboardContents m_contents;
    qint64 m_change = 1;
};

// Keys that every application in front takes.
class PostedKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return true; }
    bool paste(Paste) override { return true; }
    bool pressReturn() override { return true; }
};

class NoKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return false; }
    bool paste(Paste) override { return false; }
    bool pressReturn() override { return false; }
};

class VeltrinTest : public ::testing::Test {
protected:
    VeltrinTest()
    {
        telemetry.recorded = [this](const RecordingTelemetry::Record& record) { traceTelemetry(record); };
    }

    // The start-up jobs begin on a later turn of the event loop and are never
    // cancelled; they run here, while the fakes they call still exist (the
    // tally is read on the global thread pool).
    void TearDown() override
    {
        testing::drainEvents();
        QThreadPool::globalInstance()->waitForDone();
        testing::drainEvents();
    }

    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    Account::Services accountServices()
    {
        Retry retry = Retry::standard();
        retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
        // Nobody answers here: these tests never reach the service.
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        auto credentials
            = Credentials::make(nowhere, store, retry, transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
        return {
            credentials,
            Client(nowhere, credentials, retry, transport, APILog::none()),
            &defaults(),
            scheme,
            [this](QUrl url) -> QCoro::Task<bool> {
                browsed.append(url);
                co_return true;
            },
            [] {},
            [](const APIError&) {},
        };
    }

    Veltrin::Services services()
    {
        return {
            &defaults(),
            [this] {
                trace << QStringLiteral("account");
                return std::make_unique<Account>(accountServices(), accountTelemetry);
            },
            [this] {
                trace << QStringLiteral("updates");
                return std::make_unique<Updates>();
            },
            [this] { return dsn; },
            [this](const QString& key) { trace << QStringLiteral("crash reporter ") + key; },
            [this] { trace << QStringLiteral("telemetry start"); },
            [this](const Catalog&) { return preferred; },
            [this]() -> QCoro::Task<> {
                trace << QStringLiteral("token");
                co_return;
            },
            [this](Dataset& dataset, Account& account) {
                trace << QStringLiteral("samples");
                made = dataset.container() != nullptr;
                // Its own clock: its sleeps stay out of the window's looks.
                return std::make_shared<Sending>(dataset,
                    Sending::Services { accountServices().client, transport, nullptr, &telemetry, uploaderClock,
                        [&account] { return account.person(); } });
            },
            [this] { return permissionsMissing; },
            [this]() -> QWindow* {
                if (!looked) {
                    looked = true;
                    trace << QStringLiteral("window");
                }
                return window.get();
            },
            scheme,
            [this](const QString& file, const QString& silent, std::stop_token) -> std::optional<Tally> {
                tallyRead = file + QLatin1Char(' ') + silent;
                return tally;
            },
            [this](SendIt::Shipped&) {
                rulesOffTheMainThread = QThread::currentThread() != QCoreApplication::instance()->thread();
                rulesLoaded = true;
            },
            [this] {
                trace << QStringLiteral("models");
                auto held = std::make_unique<HeldDownloader>(loads, loadsMutex, installNow);
                downloader = held.get();
                return held;
            },
            [this](Catalog&) -> QCoro::Task<> {
                refreshes << downloads().size();
                co_return;
            },
            [this](const QString& folder, platform::ComputeUnits units, Engine, const QString& name) {
                const std::lock_guard lock(loadsMutex);
                loads << QStringLiteral("reader %1 %2")
                             .arg(QFileInfo(folder).fileName(),
                                 units == platform::ComputeUnits::accelerated ? QStringLiteral("accelerated")
                                                                              : QStringLiteral("cpu"));
                return std::unique_ptr<Reader>(std::make_unique<ScriptedReader>(name));
            },
            &speakers,
            [this] {
                trace << QStringLiteral("keyboard");
                auto source = std::make_unique<platform::FakeKeySource>();
                keys = source.get();
                return std::unique_ptr<platform::KeySource>(std::move(source));
            },
            [this] {
                trace << QStringLiteral("devices");
                return Veltrin::Desktop { deviceList, noPermissions, platform::Accessibility::shared(),
                    [] { return std::nullopt; } };
            },
            [this] {
                if (pasting)
                    return Cursor::Seams { heldClipboard, heldSelection, postedKeys, platform::Accessibility::shared(),
                        [] { return std::nullopt; }, [] { return true; } };
                return Cursor::Seams { clipboard, clipboard, noKeys, platform::Accessibility::shared(),
                    [] { return std::nullopt; }, [] { return false; } };
            },
            [this](
                const platform::Defaults& settings) { return std::make_unique<RecordingCues>(settings, cues, trace); },
            [this] {
                return std::make_unique<WarmingReader>(
                    [this](QString folder) -> QCoro::Task<bool> { return warm(std::move(folder)); });
            },
            [this]() -> QCoro::Task<Components::Schemas::Models> {
                ++personalFetches;
                if (!personalAnswer)
                    throw std::runtime_error("no model list here");
                co_return *personalAnswer;
            },
            [] { return QStringLiteral("X11 session (the test's)"); },
        };
    }

    // What was downloaded and built, in order; readers are built on the pool.
    QStringList readLoads()
    {
        const std::lock_guard lock(loadsMutex);
        return loads;
    }
    QStringList downloads() { return readLoads().filter(QStringLiteral("download ")); }

    // A warm-up of the takes' lip-reading reader: recorded, and loaded once
    // the test lets it when it set `warmingHeld`.
    QCoro::Task<bool> warm(QString folder)
    {
        {
            const std::lock_guard lock(loadsMutex);
            loads << QStringLiteral("warm ") + QFileInfo(folder).fileName();
        }
        if (warmingHeld) {
            platform::Continuation<> gate = *warmingHeld;
            co_await gate;
        }
        co_return true;
    }

    // The speech model opened on the processor has been compiled.
    static bool compiled(Veltrin& veltrin)
    {
        const Model* current = veltrin.audioModel().following().current();
        return current && current->phase() == Model::Phase::ready;
    }

    // The launch's telemetry, in the trace.
    void traceTelemetry(const RecordingTelemetry::Record& record)
    {
        using Verb = RecordingTelemetry::Verb;
        if (record.verb == Verb::identify)
            trace << QStringLiteral("identify ") + record.userID.value_or(QStringLiteral("nobody"));
        else if (record.verb == Verb::event && !record.properties.contains(QStringLiteral("first_launch")))
            trace << record.name;
        else if (record.verb == Verb::event)
            trace << record.name
                    + (record.properties.at(QStringLiteral("first_launch")) == TelemetrySink::Value(true)
                            ? QStringLiteral(" first")
                            : QStringLiteral(" again"));
        else if (record.verb == Verb::log)
            trace << QStringLiteral("log ") + record.name;
        else if (record.verb == Verb::set && record.changes.contains(QStringLiteral("audio_model")))
            trace << QStringLiteral("set audio_model"); // the personal model, made after both holders
        else
            trace << QStringLiteral("unexpected telemetry");
    }

    void signIn(const QString& userID)
    {
        defaults().set(QStringLiteral("account"), QStringLiteral("{\"userId\":\"%1\"}").arg(userID).toUtf8());
    }

    // The application's window once it shows the pages' sidebar; null (with
    // a failure) otherwise.
    static QQuickWindow* pagesWindow(VeltrinApp& app);

    // Runs the placing job to its end: every look of 50 ms.
    void lookForTheWindow()
    {
        for (int look = 0; look < Veltrin::looks; ++look) {
            ASSERT_TRUE(waitUntil([&] { return clock.sleepers() > 0 || placed(); }));
            if (placed())
                return;
            clock.advance(Veltrin::lookInterval);
        }
    }
    [[nodiscard]] bool placed() const { return looked && window; }

    TemporaryHome home;
    FakeClock uploaderClock;
    bool made = false; // the uploader, over the store's container
    FakeClock clock;
    UseFakeClock useClock { clock };
    std::shared_ptr<testing::MemoryTokenStore> store = std::make_shared<testing::MemoryTokenStore>();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    QStringList trace;
    QList<qsizetype> refreshes; // the downloads begun at each catalogue refresh
    RecordingTelemetry telemetry;
    RecordingTelemetry accountTelemetry;
    Speakers speakers { defaults(), platform::ContinuousClock::shared() };
    HeldDownloader::Install installNow; // none: every download waits for install()
    std::optional<QString> dsn;
    QList<SpokenLanguage> preferred { SpokenLanguage::english() };
    bool permissionsMissing = false;
    bool looked = false;
    std::unique_ptr<QWindow> window;
    QList<QUrl> browsed;
    // Read on a background thread; set before the check's answer comes back.
    std::optional<QString> tallyRead;
    std::optional<Tally> tally = Tally {};
    // The "send it" rules' job, on a pool thread.
    std::atomic<bool> rulesLoaded = false;
    std::atomic<bool> rulesOffTheMainThread = false;
    std::mutex loadsMutex;
    QStringList loads; // guarded by loadsMutex
    HeldDownloader* downloader = nullptr; // the Veltrin's
    std::optional<platform::Continuation<>> warmingHeld; // resumed by the test
    platform::FakeKeySource* keys = nullptr; // the Veltrin's
    // The run's list, as the program has one: a refresh of Devices may still be
    // listing on a pool thread after the test's Devices is gone.
    platform::DeviceList& deviceList = platform::DeviceList::shared();
    NoPermissions noPermissions;
    NoWindows noWindows;
    Trust trust { noPermissions, noWindows, clock }; // the guide VeltrinApp hands out; never started here
    platform::CalendarEvents calendar;
    platform::XdgLoginItem loginItem { QStringLiteral("app.veltrin"), QStringLiteral("Veltrin"),
        QStringLiteral("/opt/Veltrin.app/Contents/bin/Veltrin"), platform::Paths::configuration() };
    EmptyClipboard clipboard;
    NoKeys noKeys;
    // Set before the Veltrin is made: its cursor pastes, over these.
    bool pasting = false;
    HeldClipboard heldClipboard;
    HeldClipboard heldSelection;
    PostedKeys postedKeys;
    std::vector<Cue> cues;
    int personalFetches = 0; // the personal model's refreshes that reached the service
    std::optional<Components::Schemas::Models> personalAnswer; // none: the service fails
};

// After a take the notch offers a waiting update, or else the personal
// model once it is refreshed, only for the latest take of the same account,
// and nothing after a badge or before the onboarding ends.
struct AfterATake : VeltrinTest {
    AfterATake() { testing::registerUiTypes(); }

    // An update of the feed's version waits.
    void updateWaits(Veltrin& veltrin)
    {
        ASSERT_TRUE(waitUntil([&] { return factory.last != nullptr; }));
        platform::UpdateItem item;
        item.version = item.displayVersion = QStringLiteral("2.4.1");
        factory.last->driver.showUpdateFound(item, platform::UpdateStage::notDownloaded, [](platform::UpdateChoice) {});
        ASSERT_TRUE(veltrin.updates().waiting());
    }
    // The personal model can be offered; its refresh waits for the test.
    void personalModelReady(Veltrin& veltrin)
    {
        veltrin.notchReasons().setPersonalModel([] { return true; });
        veltrin.overlay().openPersonalIntro = [] {};
        veltrin.refreshPersonal = [this]() -> QCoro::Task<> {
            ++refreshed;
            if (holdRefresh)
                co_await *holdRefresh;
        };
    }

    testing::FakeUpdaterFactory factory;
    int refreshed = 0;
    std::optional<platform::Continuation<>> holdRefresh;
};

TEST_F(AfterATake, aWaitingUpdateIsOfferedAndNothingElse)
{
    defaults().set(Veltrin::onboardedKey, true);
    Veltrin veltrin(services(), telemetry);
    updateWaits(veltrin);
    personalModelReady(veltrin);
    const int job = veltrin.dictation().advance();
    veltrin.dictation().finished(job, true);
    testing::drainEvents();
    EXPECT_FALSE(veltrin.overlay().offer().isVisible()) << "a badge: no offer";
    EXPECT_EQ(refreshed, 0);
    veltrin.dictation().finished(job, false);
    testing::drainEvents();
    EXPECT_EQ(veltrin.overlay().offer().content(), NotchOfferContent::update(QStringLiteral("2.4.1")));
    EXPECT_EQ(refreshed, 0) << "an update offered: no refresh";
}

TEST_F(AfterATake, beforeTheOnboardingEndsNothingIsOffered)
{
    Veltrin veltrin(services(), telemetry);
    updateWaits(veltrin);
    personalModelReady(veltrin);
    veltrin.dictation().finished(veltrin.dictation().advance(), false);
    testing::drainEvents();
    EXPECT_FALSE(veltrin.overlay().offer().isVisible());
    EXPECT_EQ(refreshed, 0);
}

TEST_F(AfterATake, thePersonalModelIsOfferedAfterItsRefreshOnlyForTheLatestTakeAndAccount)
{
    defaults().set(Veltrin::onboardedKey, true);
    signIn(QStringLiteral("u-1"));
    Veltrin veltrin(services(), telemetry);
    personalModelReady(veltrin);
    const std::function<void(Veltrin&)> meanwhile[] = {
        [](Veltrin& v) { v.dictation().advance(); },
        [](Veltrin& v) { v.account().signOut(); },
        [](Veltrin&) {},
    };
    for (const auto& change : meanwhile) {
        holdRefresh.emplace();
        veltrin.dictation().finished(veltrin.dictation().advance(), false);
        ASSERT_TRUE(waitUntil([&] { return refreshed > 0; }));
        change(veltrin);
        holdRefresh->resume();
        testing::drainEvents();
        if (&change == &meanwhile[2])
            EXPECT_EQ(veltrin.overlay().offer().content(), NotchOfferContent::personalModel());
        else
            EXPECT_FALSE(veltrin.overlay().offer().isVisible());
        refreshed = 0;
    }
}

// Empties the run's support directory (fixed at its first use, so shared by
// every test of this program) when it goes, after the objects of the test.
struct ScopedSupportDirectory {
    ScopedSupportDirectory() { QDir(AppEnvironment::supportDirectory()).removeRecursively(); }
    ~ScopedSupportDirectory() { QDir(AppEnvironment::supportDirectory()).removeRecursively(); }
};

TEST_F(VeltrinTest, startsItsObjectsServicesAndJobsInOrder)
{
    // The support directory is the run's: the models and the store go again at the end.
    const ScopedSupportDirectory support;
    defaults().set(QStringLiteral("onboarded"), true);
    signIn(QStringLiteral("u-1"));
    dsn = QStringLiteral("https://key@crash.example/1");
    QObject::connect(&defaults(), &platform::Defaults::changed,
        [this](const QString& key) { trace << QStringLiteral("store ") + key; });

    Tally silentTake;
    silentTake.silentTakes = 1;
    tally = silentTake;

    Veltrin veltrin(services(), telemetry);
    EXPECT_EQ(trace,
        strings({ "account", "keyboard", "devices", "models", "updates", "crash reporter https://key@crash.example/1",
            "telemetry start", "identify u-1", "app_launched again", "store spokenLanguages", "set audio_model",
            "cues" }));
    // The twelve rules' sticker art is being drawn in the background.
    QSet<QString> emoji;
    for (const Achievement::Rule& rule : Achievement::rules())
        emoji.insert(rule.emoji());
    EXPECT_EQ(veltrin.stickers().drawing(), emoji);
    int celebrated = 0;
    veltrin.achievements().celebrate = [&](const Achievement::Rule&) { ++celebrated; };

    // The model downloads come first (here the speech model's waits for the
    // storage, and the speaker filter's after it). The silent check starts after the token
    // warm-up and before the uploader is made and the first look for the
    // window; it stores the badge the kept takes earned, unannounced.
    ASSERT_TRUE(waitUntil([&] { return !veltrin.achievements().earned().isEmpty(); }));
    EXPECT_EQ(tallyRead, veltrin.dataset().container()->file() + QStringLiteral(" Video"));
    EXPECT_EQ(trace.mid(12), strings({ "token", "samples" }));
    EXPECT_EQ(veltrin.achievements().unseen(), QSet<int> { 1 });
    EXPECT_EQ(celebrated, 0);
    ASSERT_TRUE(waitUntil([&] { return rulesLoaded.load(); }));
    EXPECT_TRUE(rulesOffTheMainThread);
    ASSERT_TRUE(waitUntil([&] { return veltrin.stickers().drawing().isEmpty(); }));
    EXPECT_EQ(veltrin.stickers().drawn().size(), 12);

    window = std::make_unique<QWindow>();
    lookForTheWindow();
    EXPECT_EQ(trace.mid(12), strings({ "token", "samples", "window" }));
    EXPECT_TRUE(made);

    // Job B, one download after the other: the speech model, the lip-reading
    // model, the formatting model once both are ready (the lip-reading model
    // last, so its change lets the formatting model go), the speaker filter's.
    EXPECT_EQ(downloads(), strings({ "download audio/v3" }));
    EXPECT_EQ(refreshes, QList<qsizetype> { 0 }) << "the catalogue is refreshed once, before the downloads";
    downloader->install(QStringLiteral("audio/v3"));
    ASSERT_TRUE(waitUntil([&] { return downloads().size() == 2 && compiled(veltrin); }));
    EXPECT_EQ(downloads(), strings({ "download audio/v3", "download video/v4" }));
    warmingHeld.emplace();
    downloader->install(QStringLiteral("video/v4"));
    ASSERT_TRUE(waitUntil([&] { return !readLoads().filter(QStringLiteral("warm ")).isEmpty(); }));
    testing::drainEvents();
    EXPECT_EQ(veltrin.videoModel().state(), ModelState::loading());
    EXPECT_EQ(downloads().size(), 2) << "the formatting model waits for the lip-reading model to open";
    std::exchange(warmingHeld, std::nullopt)->resume();
    ASSERT_TRUE(waitUntil([&] { return downloads().size() == 3; }));
    EXPECT_EQ(readLoads().filter(QStringLiteral("warm ")), strings({ "warm video-v5", "warm video-v5" }));
    EXPECT_EQ(veltrin.videoModel().state(), ModelState::ready());
    // Both models ready, the shortcut starts takes, but not while a new one is recorded.
    EXPECT_TRUE(veltrin.hotkey().isActive());
    veltrin.recorder().start();
    EXPECT_FALSE(veltrin.hotkey().isActive()) << "pressing the old shortcut while recording starts no take";
    veltrin.recorder().stop();
    EXPECT_TRUE(veltrin.hotkey().isActive());
    EXPECT_EQ(downloads().last(), QStringLiteral("download format/v1"));
    downloader->install(QStringLiteral("format/v1"));
    ASSERT_TRUE(waitUntil([&] { return downloads().size() == 4; }));
    EXPECT_EQ(downloads().last(), QStringLiteral("download diarize/v1"));
    EXPECT_EQ(personalFetches, 0) << "the personal model's releases come last";
    downloader->install(QStringLiteral("diarize/v1"));
    ASSERT_TRUE(waitUntil([&] { return personalFetches == 1; }));
}

// A first launch: nothing stored for the languages and only the lip-reading
// download at once; the onboarding comes on screen on its features step, and
// leaving its languages step stores the list and lets the speech download go.
TEST_F(VeltrinTest, aFirstLaunchWaitsForTheOnboardingsLanguagesBeforeTheSpeechDownload)
{
    const ScopedSupportDirectory support;
    signIn(QStringLiteral("u-1"));
    QObject::connect(&defaults(), &platform::Defaults::changed,
        [this](const QString& key) { trace << QStringLiteral("store ") + key; });

    Veltrin veltrin(services(), telemetry);
    EXPECT_TRUE(trace.contains(QStringLiteral("app_launched first")));
    EXPECT_FALSE(trace.contains(QStringLiteral("store spokenLanguages")));
    ASSERT_TRUE(waitUntil([&] { return !downloads().isEmpty(); }));
    EXPECT_EQ(downloads(), strings({ "download video/v4" }));

    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    ASSERT_EQ(app.content().screen(), WindowContent::Screen::onboarding);
    OnboardingFlow* flow = app.content().flow();
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->at(), Onboarding::Step::features);
    EXPECT_EQ(trace.last(), QStringLiteral("onboarding_step_viewed"));
    flow->setAgreed(true);
    flow->advance();
    ASSERT_EQ(flow->at(), Onboarding::Step::languages);
    testing::drainEvents();
    EXPECT_EQ(downloads(), strings({ "download video/v4" })) << "the languages are not confirmed yet";
    if (!flow->canContinue()) // none of the desktop's own languages is offered: a pill is picked
        flow->cloud()->toggle(0);
    ASSERT_TRUE(flow->canContinue());
    testing::drainEvents();
    EXPECT_EQ(downloads(), strings({ "download video/v4" })) << "a language picked is not yet confirmed";
    flow->advance();
    EXPECT_EQ(flow->at(), Onboarding::Step::permissions);
    EXPECT_FALSE(defaults().string(SpokenLanguage::key()).value_or(QString()).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return downloads().size() == 2; }));
    EXPECT_EQ(downloads(), strings({ "download video/v4", "download audio/v3" }));
}

// The shortcut monitor's changes: the cue, the take switch, then the lock shown.
TEST_F(VeltrinTest, shortcutChangesPlayTheirCueAndTurnTheTakeSwitch)
{
    Veltrin veltrin(services(), telemetry);
    TakeSwitch& takes = veltrin.takeSwitch();
    Capture& capture = veltrin.capture();
    Dictation& dictation = veltrin.dictation();
    const auto change = [&](Presses::Change c) { veltrin.hotkey().changed(c); };
    using Change = Presses::Change;

    change(Change::start);
    EXPECT_EQ(cues, std::vector<Cue> { Cue::start });
    EXPECT_TRUE(takes.isRecording());
    change(Change::lock);
    EXPECT_EQ(cues.back(), Cue::lock);
    EXPECT_TRUE(takes.isRecording()) << "a locked take goes on";
    clock.advance(std::chrono::milliseconds(300));
    change(Change::finish);
    EXPECT_EQ(cues.back(), Cue::finish) << "read: the finish cue";
    EXPECT_FALSE(takes.isRecording());
    EXPECT_TRUE(dictation.isProcessing());
    EXPECT_TRUE(capture.isProcessing()) << "mirrored";
    // The take's end runs on and publishes its answer on the main queue: the
    // test waits for it, so nothing of this take runs after the test.
    ASSERT_TRUE(testing::waitUntil([&] { return !dictation.isProcessing(); }));
    EXPECT_FALSE(capture.isProcessing());

    cues.clear();
    change(Change::start);
    clock.advance(std::chrono::milliseconds(100));
    change(Change::finish);
    EXPECT_EQ(cues, std::vector<Cue> { Cue::start }) << "held too briefly: no finish cue";
    EXPECT_FALSE(takes.isRecording());
    EXPECT_FALSE(dictation.isProcessing());

    cues.clear();
    change(Change::start);
    clock.advance(std::chrono::seconds(5));
    const int job = dictation.job();
    change(Change::cancel);
    EXPECT_EQ(cues, (std::vector<Cue> { Cue::start, Cue::cancel }));
    EXPECT_FALSE(takes.isRecording());
    EXPECT_EQ(dictation.job(), job) << "a cancelled take is not read";

    // A double press locks: the lock shown follows the monitor's.
    veltrin.hotkey().isActive = [] { return true; };
    const auto flags = [&](quint64 modifiers, double after) {
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(after)));
        platform::KeyEvent event;
        event.type = platform::KeyEvent::Type::flagsChanged;
        event.modifierFlags = modifiers;
        event.timestamp = std::chrono::duration<double>(clock.now()).count();
        keys->send(event);
    };
    const quint64 fn = platform::ModifierFlags::function;
    flags(fn, 0);
    flags(0, 0.1);
    flags(fn, 0.1);
    flags(0, 0.1);
    EXPECT_TRUE(veltrin.hotkey().isLocked());
    EXPECT_TRUE(dictation.isLocked());
    EXPECT_TRUE(takes.isRecording());
    veltrin.hotkey().cancel();
    EXPECT_FALSE(dictation.isLocked());
    EXPECT_FALSE(takes.isRecording());
}

TEST_F(VeltrinTest, theDictationObjectsFollowTheirSettingsAndStates)
{
    defaults().set(Veltrin::shortcutKey, QStringLiteral("not a shortcut"));
    Veltrin veltrin(services(), telemetry);
    EXPECT_EQ(veltrin.hotkey().shortcut(), Shortcut::standard()) << "unparsable: the standard shortcut";
    const Shortcut optionSpace(platform::ModifierFlags::option, 49, QStringLiteral(" "));
    defaults().set(Veltrin::shortcutKey, optionSpace.rawValue());
    EXPECT_EQ(veltrin.hotkey().shortcut(), optionSpace);

    EXPECT_FALSE(veltrin.hotkey().isActive()) << "no speech model yet";
    veltrin.dictation().setTesting(true);
    EXPECT_TRUE(veltrin.capture().isWarm());
    veltrin.dictation().setTesting(false);
    EXPECT_FALSE(veltrin.capture().isWarm());
}

TEST_F(VeltrinTest, aStoredShortcutNoRecorderMakesIsLoggedOnceAndTheStandardOneUsed)
{
    testing::LogCapture log;
    defaults().set(Veltrin::shortcutKey, QStringLiteral("0 - "));
    Veltrin veltrin(services(), telemetry);
    EXPECT_EQ(veltrin.hotkey().shortcut(), Shortcut::standard());
    defaults().set(Veltrin::shortcutKey, QStringLiteral("131072 - ")); // Shift alone
    EXPECT_EQ(veltrin.hotkey().shortcut(), Shortcut::standard());
    defaults().set(Veltrin::shortcutKey, QStringLiteral("131072 - "));
    QStringList refused;
    for (const auto& line : log.lines()) {
        if (line.category == QStringLiteral("dictation"))
            refused.append(line.message);
    }
    EXPECT_EQ(refused,
        (QStringList { QStringLiteral("the stored dictation shortcut \"0 - \" cannot be used; using Right Ctrl"),
            QStringLiteral("the stored dictation shortcut \"131072 - \" cannot be used; using Right Ctrl") }));
}

// Job B: the routed speech model is downloaded and opened into the
// recogniser on the processor, then compiled and opened accelerated.
TEST_F(VeltrinTest, downloadsAndOpensTheRoutedSpeechModelAtStart)
{
    // The support directory is the run's: the model and the store go again at the end.
    const ScopedSupportDirectory support;
    defaults().set(QStringLiteral("onboarded"), true);
    Veltrin veltrin(services(), telemetry);
    EXPECT_TRUE(readLoads().isEmpty()) << "the downloads start after the constructor";
    ASSERT_TRUE(waitUntil([&] { return !readLoads().isEmpty(); }));
    EXPECT_EQ(readLoads(), strings({ "download audio/v3" }));
    EXPECT_EQ(veltrin.audioModel().state(), ModelState::downloading(0));
    downloader->install(QStringLiteral("audio/v3"));
    // The speaker filter's download follows the speech model's opening.
    ASSERT_TRUE(waitUntil([&] { return readLoads().filter(QStringLiteral("reader ")).size() == 2; }));
    EXPECT_EQ(readLoads().first(), QStringLiteral("download audio/v3"));
    EXPECT_EQ(readLoads().filter(QStringLiteral("reader ")),
        strings({ "reader audio-v3 cpu", "reader audio-v3 accelerated" }));
    ASSERT_TRUE(waitUntil([&] {
        const Model* current = veltrin.audioModel().following().current();
        return current && current->phase() == Model::Phase::ready;
    }));
    EXPECT_EQ(veltrin.audioModel().state(), ModelState::ready());

    AudioRecognition& audio = veltrin.audio();
    AudioRecognition::Reading reading;
    bool read = false;
    auto take = [](AudioRecognition& audio, AudioRecognition::Reading& reading, bool& read) -> QCoro::Task<> {
        co_await audio.open();
        co_await audio.hear(QByteArray(4800, '\0'));
        reading = co_await audio.read();
        read = true;
    }(audio, reading, read);
    ASSERT_TRUE(waitUntil([&] { return read; }));
    EXPECT_EQ(reading.text, QStringLiteral("scripted words"));
    EXPECT_EQ(reading.model, QStringLiteral("audio/v3"));
}

// A keyring waiting for its password (a keychain that never answers) holds
// nothing on the take's way: the model list, which the speech model and so
// the shortcut wait for, goes out without a token once its patience is over,
// and the account says that the keyring waits.
TEST_F(VeltrinTest, aKeyringWaitingForItsPasswordHoldsNoTakeAndTheAccountSaysSo)
{
    const ScopedSupportDirectory support;
    defaults().set(QStringLiteral("onboarded"), true);
    platform::KeychainHealth keychain;
    const auto waiting = std::make_shared<testing::WaitingTokenStore>(std::nullopt);
    Retry retry = Retry::standard();
    retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
    const auto credentials = Credentials::make(
        nowhere, waiting, retry, transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch, &keychain);
    const Client client(nowhere, credentials, retry, transport, APILog::none());
    Veltrin::Services held = services();
    held.makeAccount = [&] {
        Account::Services account = accountServices();
        account.credentials = credentials;
        account.client = client;
        account.keychain = &keychain;
        return std::make_unique<Account>(std::move(account), accountTelemetry);
    };
    // As the program's: the token is asked for at start, and the list comes from the service.
    held.warmToken = [credentials]() -> QCoro::Task<> { (void)co_await credentials->token(); };
    held.refreshCatalog = [client](Catalog& catalog) { return ModelList::refreshCatalog(client, catalog); };
    {
        Veltrin veltrin(std::move(held), telemetry);
        // The stored token is asked for; the list's wait and the keyring's report
        // both sleep for the keyring's patience (other timers may sleep too).
        const auto patienceEnds = clock.now() + Credentials::keyringPatience;
        ASSERT_TRUE(waitUntil([&] { return waiting->calls() == 1 && clock.sleepersUntil(patienceEnds) == 2; }));
        EXPECT_TRUE(downloads().isEmpty());
        EXPECT_EQ(veltrin.account().failureSentence(), QString());
        clock.advance(Credentials::keyringPatience);
        ASSERT_TRUE(waitUntil([&] { return !downloads().isEmpty(); })) << "the model list still waits";
        EXPECT_EQ(downloads(), strings({ "download audio/v3" }));
        EXPECT_TRUE(waitUntil([&] { return veltrin.account().failureSentence() == Account::keychainWaitingText(); }));
        EXPECT_EQ(waiting->calls(), 1);
    }
    // The user answers the keyring: nobody was signed in, and nothing waits any more.
    waiting->answer();
    EXPECT_TRUE(waitUntil([&] { return !keychain.isWaiting(); }));
}

// With the routed models on disk a press starts a take while the service
// has not answered the model list (it holds it): nothing waits for it. Its
// answer, once it comes, refreshes the catalogue beside the models in use.
TEST_F(VeltrinTest, theModelsOnDiskOpenWhileTheServiceHoldsTheModelList)
{
    const ScopedSupportDirectory support;
    defaults().set(QStringLiteral("onboarded"), true);
    for (const char* folder : { "audio-v3", "video-v5" })
        ASSERT_TRUE(QDir().mkpath(AppEnvironment::supportDirectory() + u'/' + QLatin1StringView(folder)));
    testing::FakeService service;
    service.hold("/models");
    Retry retry = Retry::standard();
    retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
    const auto credentials
        = Credentials::make(service.url(), store, retry, transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    const Client client(service.url(), credentials, retry, transport, APILog::none());
    bool refreshed = false;
    Veltrin::Services held = services();
    held.refreshCatalog = [client, &refreshed](Catalog& catalog) -> QCoro::Task<> {
        co_await ModelList::refreshCatalog(client, catalog);
        refreshed = true;
    };
    Veltrin veltrin(std::move(held), telemetry);
    // The list's request has reached the service, which holds it.
    ASSERT_TRUE(waitUntil([&] { return service.held() == 1 && veltrin.hotkey().isActive(); }));
    EXPECT_FALSE(refreshed);
    EXPECT_TRUE(downloads().filter(QRegularExpression(QStringLiteral("audio/|video/"))).isEmpty())
        << "no recognition model was downloaded";
    platform::KeyEvent press;
    press.type = platform::KeyEvent::Type::flagsChanged;
    press.modifierFlags = Shortcut::standard().modifiers();
    press.timestamp = std::chrono::duration<double>(clock.now()).count();
    const testing::LogCapture log;
    keys->send(press);
    EXPECT_TRUE(veltrin.takeSwitch().isRecording()) << "the press starts a take";
    veltrin.hotkey().cancel();
    QStringList said;
    for (const testing::LogLine& line : log.lines()) {
        if (line.category == QStringLiteral("dictation"))
            said.append(line.message);
    }
    EXPECT_EQ(said, QStringList { QStringLiteral("the shortcut went down") }) << "said once, as the take starts";

    service.release();
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    EXPECT_EQ(veltrin.audioModel().state(), ModelState::ready());
}

// Before the onboarding is finished the lip-reading model comes at once and
// the speech model waits for the confirmed languages; the formatting model
// waits for both.
TEST_F(VeltrinTest, bringsTheLipReadingModelAtOnceAndTheSpeechModelOnceTheLanguagesAreConfirmed)
{
    const ScopedSupportDirectory support;
    defaults().set(QStringLiteral("onboarded"), false);
    Veltrin veltrin(services(), telemetry);
    lookForTheWindow();
    ASSERT_TRUE(waitUntil([&] { return !readLoads().isEmpty(); }));
    testing::drainEvents();
    EXPECT_EQ(readLoads(), strings({ "download video/v4" }));
    EXPECT_EQ(veltrin.audioModel().state(), ModelState::missing());
    platform::Notifications::center().post(SpokenLanguage::confirmed());
    platform::Notifications::center().post(SpokenLanguage::confirmed());
    ASSERT_TRUE(waitUntil([&] { return downloads().size() == 2; }));
    testing::drainEvents();
    EXPECT_EQ(downloads(), strings({ "download video/v4", "download audio/v3" }));

    downloader->install(QStringLiteral("audio/v3"));
    ASSERT_TRUE(waitUntil([&] { return compiled(veltrin); }));
    testing::drainEvents();
    EXPECT_EQ(downloads().size(), 2) << "the lip-reading download still runs";
    downloader->install(QStringLiteral("video/v4"));
    ASSERT_TRUE(waitUntil([&] { return downloads().size() == 3; }));
    EXPECT_EQ(downloads().last(), QStringLiteral("download format/v1"));
}

// Job B, one download after the other: the speech model, the lip-reading
// model, the formatting model once both are ready, then the speaker filter's
// model, which is opened.
TEST_F(VeltrinTest, theModelDownloadsBringTheSpeakerFilterModelAndOpenIt)
{
    const ScopedSupportDirectory support;
    defaults().set(QStringLiteral("onboarded"), true);
    installNow = [](const QString& model, const QString& into) {
        if (model == SpeakerModel::model)
            testing::writeSpeakerModel(into);
        else
            QDir().mkpath(into);
    };
    Veltrin veltrin(services(), telemetry);
    ASSERT_TRUE(
        waitUntil([&] { return veltrin.speakerModel().state() == ModelState::ready(); }, std::chrono::seconds(60)));
    EXPECT_EQ(downloads(),
        strings({ "download audio/v3", "download video/v4", "download format/v1", "download diarize/v1" }));
    EXPECT_TRUE(speakers.begin());
    (void)speakers.finish();
}

TEST_F(VeltrinTest, makesNoUploaderWithoutAStore)
{
    // A folder where the store file should be: the store cannot be opened.
    // The support directory is the run's, so the folder goes again at the end.
    const QString blocking = AppEnvironment::supportDirectory() + QStringLiteral("/dataset.store");
    ASSERT_TRUE(QDir().mkpath(blocking));
    {
        Veltrin veltrin(services(), telemetry);
        EXPECT_FALSE(veltrin.dataset().container());
        window = std::make_unique<QWindow>();
        lookForTheWindow();
        EXPECT_EQ(trace.mid(10), strings({ "token", "window" }));
    }
    EXPECT_TRUE(QDir(blocking).removeRecursively());
}

struct CrashReporterCase {
    const char* name;
    std::optional<QString> dsn;
    bool starts;
};

class CrashReporterKey : public VeltrinTest, public ::testing::WithParamInterface<CrashReporterCase> { };

TEST_P(CrashReporterKey, startsTheReporterOnlyForANonEmptyText)
{
    dsn = GetParam().dsn;
    Veltrin veltrin(services(), telemetry);
    QStringList expected = strings({ "account", "keyboard", "devices", "models", "updates", "telemetry start",
        "identify nobody", "app_launched first", "set audio_model", "cues" });
    if (GetParam().starts)
        expected.insert(5, QStringLiteral("crash reporter x"));
    EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(Veltrin, CrashReporterKey,
    ::testing::Values(CrashReporterCase { "absent", std::nullopt, false },
        CrashReporterCase { "empty", QString(), false }, CrashReporterCase { "anyText", QStringLiteral("x"), true }),
    [](const auto& info) { return std::string(info.param.name); });

struct LanguagesCase {
    const char* name;
    bool onboarded;
    std::optional<QString> stored;
    std::vector<const char*> preferred;
    std::optional<std::vector<const char*>> expected; // codes stored afterwards; none: nothing stored
};

class SpokenLanguagesAtStart : public VeltrinTest, public ::testing::WithParamInterface<LanguagesCase> { };

TEST_P(SpokenLanguagesAtStart, fillsInTheListOfAnOnboardedUserWhoHasNone)
{
    const LanguagesCase& test = GetParam();
    defaults().set(QStringLiteral("onboarded"), test.onboarded);
    if (test.stored)
        defaults().set(SpokenLanguage::key(), *test.stored);
    const Catalog catalog(defaults());
    preferred = SpokenLanguage::preferred(catalog, strings(test.preferred));

    Veltrin veltrin(services(), telemetry);
    const std::optional<QString> stored = defaults().string(SpokenLanguage::key());
    if (!test.expected) {
        EXPECT_EQ(stored, test.stored);
        return;
    }
    ASSERT_TRUE(stored);
    QStringList codes;
    for (const SpokenLanguage& language : SpokenLanguage::chosen(catalog, stored))
        codes << language.code();
    EXPECT_EQ(codes, strings(*test.expected));
}

INSTANTIATE_TEST_SUITE_P(Veltrin, SpokenLanguagesAtStart,
    ::testing::Values(LanguagesCase { "germanThenJapanese", true, std::nullopt, { "de-DE", "ja-JP" },
                          std::vector<const char*> { "de" } },
        LanguagesCase { "japaneseAlone", true, std::nullopt, { "ja-JP" }, std::vector<const char*> { "en" } },
        LanguagesCase { "emptyTextKept", true, QString(), { "de-DE" }, std::nullopt },
        LanguagesCase { "notOnboarded", false, std::nullopt, { "de-DE" }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

struct CallbackCase {
    const char* name;
    std::vector<const char*> urls;
    const char* picked; // none: nullptr
};

class URLScheme : public ::testing::TestWithParam<CallbackCase> { };

TEST_P(URLScheme, picksTheFirstURLOfTheApplicationsScheme)
{
    QList<QUrl> urls;
    for (const QString& url : strings(GetParam().urls))
        urls << QUrl(url);
    const std::optional<QUrl> picked = Veltrin::callback(urls, scheme);
    EXPECT_EQ(picked, GetParam().picked ? std::optional(QUrl(QString::fromUtf8(GetParam().picked))) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Veltrin, URLScheme,
    ::testing::Values(CallbackCase { "signInCallback", { "veltrin://auth/return?state=s&code=c" },
                          "veltrin://auth/return?state=s&code=c" },
        CallbackCase { "personalModel", { "veltrin:personal-model" }, "veltrin:personal-model" },
        CallbackCase { "otherSchemeSkipped", { "https://veltrin.app/auth/return", "veltrin:personal-model" },
            "veltrin:personal-model" },
        CallbackCase { "onlyTheFirstOfTwo", { "veltrin://auth/return?code=1", "veltrin://auth/return?code=2" },
            "veltrin://auth/return?code=1" },
        CallbackCase { "unknownScheme", { "mailto:support@veltrin.app", "file:///tmp/x" }, nullptr },
        CallbackCase { "noScheme", { "personal-model", "/auth/return" }, nullptr },
        CallbackCase { "schemeAsPrefix", { "veltrinx://auth/return" }, nullptr }, CallbackCase { "none", {}, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
    const char* name;
    const char* link;
    const char* logged;
};

class LinkInTheLog : public ::testing::TestWithParam<LinkCase> { };

TEST_P(LinkInTheLog, keepsTheSchemeAndFirstSegmentOnly)
{
    EXPECT_EQ(Veltrin::describe(QUrl(QString::fromUtf8(GetParam().link))), QString::fromUtf8(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(Veltrin, LinkInTheLog,
    ::testing::Values(
        LinkCase { "signInCallback", "veltrin://auth/return?code=secret&state=s", "veltrin://auth/return" },
        LinkCase { "opaquePath", "veltrin:personal-model", "veltrin:personal-model" },
        LinkCase { "deeperPath", "veltrin:settings/updates/now#top", "veltrin:settings" },
        LinkCase { "userAndPort", "veltrin://ana:pw@auth:99/return/x", "veltrin://auth/return" },
        LinkCase { "queryOnly", "veltrin:?code=secret", "veltrin:" },
        LinkCase { "otherScheme", "https://veltrin.app/a/b?c=d", "https://veltrin.app/a" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeltrinTest, aForwardedLinkIsLoggedWithoutItsQuery)
{
    Veltrin veltrin(services(), telemetry);
    testing::LogCapture log;
    veltrin.open({ QUrl(QStringLiteral("veltrin://auth/return?code=c-secret")) });
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, platform::Log::Level::notice);
    EXPECT_EQ(lines[0].message, QStringLiteral("a link arrived: veltrin://auth/return"));
}

// Installed by the package: "Check for Updates…" stays greyed, and the line
// under it in the menu says where updates come from.
TEST_F(VeltrinTest, aSystemInstallsMenuSaysUpdatesComeThroughThePackageManager)
{
    testing::SystemInstallBundle bundle;
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    QAction& check = app.checkForUpdates();
    EXPECT_FALSE(check.isEnabled());
    EXPECT_EQ(check.toolTip(), QStringLiteral("Updates come through your package manager."));
    const QList<QObject*> menus = check.associatedObjects();
    ASSERT_EQ(menus.size(), 1);
    const QList<QAction*> items = qobject_cast<QWidget*>(menus.first())->actions();
    const qsizetype at = items.indexOf(&check);
    ASSERT_TRUE(at >= 0 && at + 1 < items.size());
    EXPECT_EQ(items[at + 1]->text(), QStringLiteral("Updates come through your package manager"));
    EXPECT_FALSE(items[at + 1]->isEnabled());
}

TEST_F(VeltrinTest, checkForUpdatesIsGreyedWithTheUpdatersReasonAsItsTooltip)
{
    testing::LogCapture log;
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    EXPECT_FALSE(app.checkForUpdates().isEnabled());
    EXPECT_EQ(
        app.checkForUpdates().toolTip(), QStringLiteral("Updates aren\u2019t available for this copy of Veltrin."));
    for (const auto& line : log.lines()) {
        if (line.category == QStringLiteral("updates")) {
            EXPECT_EQ(line.level, platform::Log::Level::notice) << line.message.toStdString();
        }
    }
}

TEST_F(VeltrinTest, aCallbackBringsTheWindowBackAndReachesTheWaitingSignIn)
{
    window = std::make_unique<QWindow>();
    window->showMinimized();
    Veltrin veltrin(services(), telemetry);
    auto signingIn = veltrin.account().signIn();
    ASSERT_TRUE(waitUntil([&] { return !browsed.isEmpty(); }));
    ASSERT_TRUE(veltrin.account().isSigningIn());

    QUrl declined(QStringLiteral("veltrin://auth/return"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), QUrlQuery(browsed.last()).queryItemValue(QStringLiteral("state")));
    query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    declined.setQuery(query);
    veltrin.open({ QUrl(QStringLiteral("https://veltrin.app/")), declined });

    EXPECT_NE(window->windowState(), Qt::WindowMinimized);
    EXPECT_TRUE(waitUntil([&] { return !veltrin.account().isSigningIn(); }));
}

TEST_F(VeltrinTest, aMaximisedWindowComesBackFromTheTaskbarMaximised)
{
    window = std::make_unique<QWindow>();
    window->show();
    window->setWindowStates(Qt::WindowMaximized | Qt::WindowMinimized);
    Veltrin veltrin(services(), telemetry);
    veltrin.showWindow();
    EXPECT_EQ(window->windowStates(), Qt::WindowMaximized);
}

// The tray item, a forwarded URL and a start without one all bring a closed
// window back, on the frame it was left at.
class ClosedWindow : public VeltrinTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(ClosedWindow, comesBackOnItsSavedFrame)
{
    window = std::make_unique<QWindow>();
    window->show();
    window->close();
    ASSERT_FALSE(window->isVisible());
    const QRect frame(40, 50, 400, 300);
    WindowFrame::save(defaults(), QString(Veltrin::windowName), frame);
    Veltrin veltrin(services(), telemetry);

    const std::string way = GetParam();
    if (way == "url")
        veltrin.open({ QUrl(QStringLiteral("veltrin:personal-model")) });
    else if (way == "reopen")
        EXPECT_TRUE(veltrin.reopen());
    else
        veltrin.showWindow();

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), frame);
}

INSTANTIATE_TEST_SUITE_P(Veltrin, ClosedWindow, ::testing::Values("tray", "url", "reopen"),
    [](const auto& info) { return std::string(info.param); });

TEST_F(VeltrinTest, aURLOfAnotherSchemeLeavesAClosedWindowClosed)
{
    window = std::make_unique<QWindow>();
    window->show();
    window->close();
    Veltrin veltrin(services(), telemetry);
    veltrin.open({ QUrl(QStringLiteral("https://veltrin.app/")) });
    EXPECT_FALSE(window->isVisible());
}

TEST_F(VeltrinTest, aURLOfAnotherSchemeChangesNothing)
{
    window = std::make_unique<QWindow>();
    window->showMinimized();
    Veltrin veltrin(services(), telemetry);
    veltrin.open({ QUrl(QStringLiteral("https://veltrin.app/auth/return")) });
    EXPECT_EQ(window->windowState(), Qt::WindowMinimized);
}

struct PlacingCase {
    const char* name;
    bool onboarded;
    bool signedIn;
    bool permissionsMissing;
    bool frameSaved;
    bool restored; // else centred, at the pages' size when `pages`
    bool pages;
};

class PlacingTheWindow : public VeltrinTest, public ::testing::WithParamInterface<PlacingCase> { };

TEST_P(PlacingTheWindow, restoresTheSavedFrameOnlyForThePages)
{
    const PlacingCase& test = GetParam();
    defaults().set(QStringLiteral("onboarded"), test.onboarded);
    if (test.signedIn)
        signIn(QStringLiteral("u-1"));
    permissionsMissing = test.permissionsMissing;
    const QRect saved(40, 30, 700, 500);
    if (test.frameSaved)
        WindowFrame::save(defaults(), QString(Veltrin::windowName), saved);
    window = std::make_unique<QWindow>();
    window->resize(300, 200);

    Veltrin veltrin(services(), telemetry);
    lookForTheWindow();

    const QRect available = window->screen()->availableGeometry();
    if (test.restored) {
        EXPECT_EQ(window->geometry(), saved);
        return;
    }
    EXPECT_EQ(window->size(), test.pages ? Veltrin::pagesSize : QSize(300, 200));
    EXPECT_LE(std::abs(window->geometry().center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - available.center().y()), 1);
    EXPECT_EQ(WindowFrame::saved(defaults(), QString(Veltrin::windowName)).has_value(), test.pages && test.frameSaved);
}

INSTANTIATE_TEST_SUITE_P(Veltrin, PlacingTheWindow,
    ::testing::Values(PlacingCase { "pagesWithSavedFrame", true, true, false, true, true, true },
        PlacingCase { "pagesWithoutSavedFrame", true, true, false, false, false, true },
        PlacingCase { "notOnboardedDiscardsTheFrame", false, true, false, true, false, false },
        PlacingCase { "signedOutDiscardsTheFrame", true, false, false, true, false, false },
        PlacingCase { "permissionMissingDiscardsTheFrame", true, true, true, true, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeltrinTest, aWindowThatNeverAppearsIsGivenUpAfterFortyLooks)
{
    Veltrin veltrin(services(), telemetry);
    for (int look = 0; look < Veltrin::looks; ++look) {
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; })) << "look " << look;
        clock.advance(Veltrin::lookInterval);
    }
    testing::drainEvents();
    EXPECT_EQ(clock.sleepers(), 0);
}

// The way out: at once with nothing in its end; with a take that never ends
// its end, once the bound has passed, saying so once.
TEST_F(VeltrinTest, settlingWaitsForTheTakesInTheirEndWithinItsBound)
{
    ScopedSupportDirectory support;
    Veltrin veltrin(services(), telemetry);
    testing::LogCapture log;
    EXPECT_TRUE(veltrin.settle());

    EndOfTake::Ending stuck = veltrin.endOfTake().ending();
    // The clock moves on, a bound at a time, until the call gives up.
    auto moving = std::make_unique<QObject>(); // its timers go with it
    std::function<void()> timeOut = [&] {
        clock.advance(Veltrin::settleBound);
        QTimer::singleShot(0, moving.get(), timeOut);
    };
    QTimer::singleShot(0, moving.get(), timeOut);
    EXPECT_FALSE(veltrin.settle());
    moving.reset();
    QStringList errors;
    for (const testing::LogLine& line : log.lines()) {
        if (line.level == platform::Log::Level::error)
            errors.append(line.message);
    }
    EXPECT_EQ(
        errors, QStringList { QStringLiteral("Quit after 5 s with 1 take(s) still in their end: they are not kept") });
    stuck.reset();
}

// A quit right after a paste: the user's clipboard, which the paste took
// over, is theirs again when the way out ends. The way out waits for the
// restore's own time rather than hastening it: the application in front may
// not have read the pasted text yet.
TEST_F(VeltrinTest, settlingWaitsForTheClipboardToGoBackToTheUserAfterAPaste)
{
    ScopedSupportDirectory support;
    pasting = true;
    const platform::ClipboardContents users { { "text/plain", "the user's own" } };
    heldClipboard.write(users);
    Veltrin veltrin(services(), telemetry);
    std::optional<std::optional<Cursor::Result>> pasted;
    platform::spawn([&](std::stop_token) -> QCoro::Task<> {
        pasted = co_await veltrin.cursor().insert(
            QStringLiteral("Hello"), std::nullopt, [](const std::function<void()>& step) {
                step();
                return true;
            });
    });
    ASSERT_TRUE(waitUntil([&] { return pasted.has_value(); }));
    ASSERT_EQ(*pasted, Cursor::Result { false });
    const platform::ClipboardContents taken = heldClipboard.contents();
    ASSERT_NE(taken, users);

    // The clock stands still until the way out sleeps on its bound and on
    // the restore's time (0.5 s or 3 s after the paste), beside the restore.
    const auto now = clock.now();
    const auto bound = now + Veltrin::settleBound;
    const auto bothSleep = [&] {
        return clock.sleepsUntil(bound)
            && (clock.sleepersUntil(now + std::chrono::milliseconds(500)) == 2
                || clock.sleepersUntil(now + std::chrono::seconds(3)) == 2);
    };
    std::optional<platform::ClipboardContents> whileWaiting;
    std::atomic<bool> slept = false;
    std::thread time([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(slept = bothSleep()) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        whileWaiting = heldClipboard.contents();
        clock.advance(std::chrono::seconds(3));
        if (!slept)
            clock.advance(Veltrin::settleBound); // ends the way out, for the failure below
    });
    EXPECT_TRUE(veltrin.settle());
    time.join();
    ASSERT_TRUE(slept) << "the way out never waited for the restore";
    EXPECT_EQ(whileWaiting, taken) << "put back before the application in front could read the paste";
    EXPECT_EQ(heldClipboard.contents(), users);
}

TEST_F(VeltrinTest, keepsTheOneStoreOfTheRunInTheSupportDirectory)
{
    Veltrin veltrin(services(), telemetry);
    ASSERT_TRUE(veltrin.dataset().container());
    EXPECT_EQ(
        veltrin.dataset().container()->file(), AppEnvironment::supportDirectory() + QStringLiteral("/dataset.store"));
}

TEST_F(VeltrinTest, readsTheStatisticsOfItsStoreThroughItsReader)
{
    Veltrin veltrin(services(), telemetry);
    std::optional<Statistics> read;
    auto reading = [&]() -> QCoro::Task<> { read = co_await veltrin.statistics(QStringLiteral("Video"), {}); };
    auto running = reading();
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }));
    EXPECT_TRUE(read->apps.isEmpty());
    EXPECT_EQ(read->streak, 0);
    EXPECT_FALSE(veltrin.appIcons().image(AppIcons::own).isNull());
}

TEST(WindowFrame, readsNoFrameFromABrokenOrOffScreenValue)
{
    TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    const QString name = QStringLiteral("settings");
    // The offscreen screen is 800 by 600: a frame larger than its desktop would
    // make a window too large to draw, and one whose edge passes the integer
    // range must not wrap round onto the screen.
    for (const char* text : { "1 2 3", "a b c d", "0 0 0 100", "100000 100000 50 50", "0 0 100000 100000",
             "2147483600 0 100 100", "0 2147483600 100 100" }) {
        defaults.set(WindowFrame::key(name), QString::fromLatin1(text));
        EXPECT_FALSE(WindowFrame::saved(defaults, name)) << text;
    }
    WindowFrame::save(defaults, name, QRect(10, 20, 300, 200));
    EXPECT_EQ(WindowFrame::saved(defaults, name), QRect(10, 20, 300, 200));
    WindowFrame::save(defaults, name, QRect(700, -100, 800, 600)); // partly on the screen, as large as it
    EXPECT_EQ(WindowFrame::saved(defaults, name), QRect(700, -100, 800, 600));
}

TEST(WindowFrame, savesTheFrameOnceTheUserStopsMovingTheWindow)
{
    TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    QWindow window;
    window.setGeometry(10, 20, 300, 200);
    WindowFrame frame(window, QStringLiteral("settings"), defaults);
    window.setGeometry(50, 60, 400, 300);
    EXPECT_TRUE(waitUntil([&] { return WindowFrame::saved(defaults, QStringLiteral("settings")).has_value(); }));
    EXPECT_EQ(WindowFrame::saved(defaults, QStringLiteral("settings")), QRect(50, 60, 400, 300));
}

// Maximised, the window keeps the frame it returns to; the next start
// restores both.
TEST(WindowFrame, keepsTheMaximisedStateBesideTheFrameUnderIt)
{
    TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    const QString name = QStringLiteral("settings");
    const QRect normal(50, 60, 400, 300);
    QWindow window;
    window.setGeometry(10, 20, 300, 200);
    window.show();
    {
        WindowFrame frame(window, name, defaults);
        window.setGeometry(normal);
        ASSERT_TRUE(waitUntil([&] { return WindowFrame::saved(defaults, name) == normal; }));
        window.setWindowStates(Qt::WindowMaximized);
        ASSERT_TRUE(waitUntil([&] { return defaults.boolean(WindowFrame::maximisedKey(name)) == true; }));
        ASSERT_NE(window.geometry(), normal) << "the offscreen screen maximises the window";
        window.setWindowStates(Qt::WindowMinimized);
        testing::drainEvents();
        EXPECT_EQ(defaults.boolean(WindowFrame::maximisedKey(name)), true) << "minimised keeps the state";
        window.setWindowStates(Qt::WindowMaximized);
    } // saves once more as it goes: not the maximised geometry
    EXPECT_EQ(WindowFrame::saved(defaults, name), normal);

    QWindow next;
    ASSERT_TRUE(WindowFrame::restore(next, defaults, name));
    EXPECT_EQ(next.geometry(), normal);
    EXPECT_TRUE(next.windowStates().testFlag(Qt::WindowMaximized));

    WindowFrame frame(window, name, defaults);
    window.setWindowStates(Qt::WindowNoState);
    ASSERT_TRUE(waitUntil([&] { return defaults.boolean(WindowFrame::maximisedKey(name)) == false; }));
    WindowFrame::remove(defaults, name);
    EXPECT_FALSE(defaults.contains(WindowFrame::maximisedKey(name)));
}

TEST(MenuBarIcon, fillsTheThreeTurnedStrokesOfTheMark)
{
    const QImage image = MenuBarIcon::render(2 * MenuBarIcon::points, Qt::black);
    const auto opaque = [&](int x, int y) { return qAlpha(image.pixel(x, y)) == 255; };
    EXPECT_TRUE(opaque(18, 18)); // the middle stroke
    EXPECT_TRUE(opaque(25, 5)); // the upper stroke, right of centre
    EXPECT_TRUE(opaque(11, 31)); // the lower stroke, left of centre
    EXPECT_FALSE(opaque(2, 2));
    EXPECT_FALSE(opaque(33, 33));
    EXPECT_FALSE(opaque(11, 5)); // the upper stroke stays right: the mark is not mirrored
}

// The tray picture stands out from the panel it is drawn for: light on the
// panel of a dark colour scheme, dark on a light one.
double luminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

struct PanelCase {
    const char* name;
    bool dark;
    QColor panel;
};

class TrayPicture : public ::testing::TestWithParam<PanelCase> { };

TEST_P(TrayPicture, standsOutFromItsPanel)
{
    const QIcon icon = MenuBarIcon::image(GetParam().dark);
    for (const int scale : { 1, 2 }) {
        const QImage image = icon.pixmap(QSize(MenuBarIcon::points, MenuBarIcon::points), qreal(scale)).toImage();
        ASSERT_EQ(image.width(), scale * MenuBarIcon::points);
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2); // inside the middle stroke
        EXPECT_EQ(middle.alpha(), 255);
        EXPECT_GE(contrast(middle, GetParam().panel), 7.0) << middle.name().toStdString();
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    }
    EXPECT_LT(contrast(MenuBarIcon::colour(!GetParam().dark), GetParam().panel), 2.0)
        << "the other form would vanish on this panel";
}

INSTANTIATE_TEST_SUITE_P(MenuBarIcon, TrayPicture,
    ::testing::Values(PanelCase { "darkPanel", true, QColor(0x2B, 0x2B, 0x2B) },
        PanelCase { "blackPanel", true, QColor(0, 0, 0) }, PanelCase { "lightPanel", false, QColor(0xEF, 0xEF, 0xEF) },
        PanelCase { "whitePanel", false, QColor(0xFF, 0xFF, 0xFF) }),
    [](const auto& info) { return std::string(info.param.name); });

// The picture as a panel of `panel` shows it: how many of its pixels the mark
// covers, and how many of those stand out from the panel (a contrast of 4.5
// or more).
std::pair<int, int> shownOn(const QImage& picture, const QColor& panel)
{
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter(&shown).drawImage(0, 0, picture);
    int covered = 0, standing = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            covered += qAlpha(picture.pixel(x, y)) > 0;
            standing += contrast(shown.pixelColor(x, y), panel) >= 4.5;
        }
    }
    return { covered, standing };
}

TEST(MenuBarIcon, readsOnABlackAndAWhitePanelWhicheverFormTheSchemePicked)
{
    for (const bool dark : { false, true }) {
        const QImage picture
            = MenuBarIcon::image(dark).pixmap(QSize(MenuBarIcon::points, MenuBarIcon::points), 2.0).toImage();
        for (const QColor& panel : { QColor(Qt::black), QColor(Qt::white) }) {
            const auto [covered, standing] = shownOn(picture, panel);
            // At least an outline around the whole mark; without the edge the
            // wrong form has none.
            EXPECT_GE(standing, covered / 12) << (dark ? "light" : "dark") << " mark on " << panel.name().toStdString();
        }
    }
}

TEST(MenuBarIcon, takesTheForegroundTheTrayHostPublishes)
{
    const QColor foreground(0xC8, 0x1E, 0x1E);
    const QImage image
        = MenuBarIcon::image(false, foreground).pixmap(QSize(MenuBarIcon::points, MenuBarIcon::points), 1.0).toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), foreground);
    EXPECT_EQ(MenuBarIcon::edge(foreground), MenuBarIcon::colour(true));
    EXPECT_EQ(MenuBarIcon::edge(QColor(0xFF, 0xEE, 0x88)), MenuBarIcon::colour(false));
}

class FakeDesktop final : public platform::DesktopSettings {
public:
    FakeDesktop() { DesktopSettings::setShared(this); }
    ~FakeDesktop() override { DesktopSettings::setShared(nullptr); }
    [[nodiscard]] platform::ColorScheme colorScheme() const override { return scheme; }
    [[nodiscard]] std::optional<bool> animationsEnabled() const override { return std::nullopt; }
    void set(platform::ColorScheme changed)
    {
        scheme = changed;
        notify();
    }
    platform::ColorScheme scheme = platform::ColorScheme::preferLight;
};

TEST_F(VeltrinTest, theTrayPictureFollowsTheDesktopsSchemeNotTheThemeSetting)
{
    FakeDesktop desktop;
    defaults().set(QStringLiteral("theme"), QStringLiteral("Dark"));
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    const auto middle = [&] {
        const QImage image = app.tray().icon().pixmap(QSize(MenuBarIcon::points, MenuBarIcon::points), 1.0).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_EQ(middle(), MenuBarIcon::colour(false));
    desktop.set(platform::ColorScheme::preferDark);
    EXPECT_EQ(middle(), MenuBarIcon::colour(true));
    desktop.set(platform::ColorScheme::preferLight);
    EXPECT_EQ(middle(), MenuBarIcon::colour(false));
}

// An item by name anywhere in the visual tree below `root`.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickWindow* VeltrinTest::pagesWindow(VeltrinApp& app)
{
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::pages);
    auto* window = qobject_cast<QQuickWindow*>(app.window());
    EXPECT_TRUE(window);
    if (!window || !testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("sidebar")); })) {
        ADD_FAILURE() << "the pages did not show";
        return nullptr;
    }
    return window;
}

// A finished personal release with its report, as the service lists it.
Components::Schemas::Models readyRelease()
{
    namespace Schemas = Components::Schemas;
    Schemas::ModelReport report { 1, 0.052, 0.031, 10, 1,
        { { QStringLiteral("Send the deck to pria"), { { 17, 21, QStringLiteral("Priya") } } } },
        { { QStringLiteral("pria"), QStringLiteral("Priya"), 4 } } };
    Schemas::PersonalModel release { QStringLiteral("r1"),
        { Schemas::PersonalModel::StatusPayloadValue1::completed, QStringLiteral("completed") }, 100 };
    release.report = std::move(report);
    return {
        { { QStringLiteral("audio/v3"), QStringLiteral("https://models.test/a") }, std::nullopt, std::move(release) },
        { { QStringLiteral("video/v4"), QStringLiteral("https://models.test/v") } },
        { QStringLiteral("format/v1"), QStringLiteral("https://models.test/f") },
    };
}

// The reveal of a ready release shows on the flow page's size once it is due,
// and "Not now" brings the pages back on the window's earlier size; "Try" on
// the notch brings it back.
TEST_F(VeltrinTest, aPendingRevealShowsOnTheFlowPageUntilNotNow)
{
    testing::registerUiTypes(); // the notch's views
    defaults().set(QStringLiteral("onboarded"), true);
    signIn(QStringLiteral("u-1"));
    personalAnswer = readyRelease();
    this->window = std::make_unique<QWindow>(); // the window the root brings up, closed
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    auto* window = qobject_cast<QQuickWindow*>(app.window());
    ASSERT_TRUE(window);
    PersonalModel& personal = veltrin.personalModel();
    // The window on screen refreshed the personal model.
    ASSERT_TRUE(testing::waitUntil([&] { return personal.hasReport(); }));
    EXPECT_EQ(personalFetches, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("sidebar")); }));
    const QSize pages = window->size();

    personal.setShowing(true);
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::reveal);
    ASSERT_TRUE(app.content().intro());
    QQuickItem* notNow = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        notNow = findItem(window->contentItem(), QStringLiteral("notNow"));
        return notNow && window->size() == QSize(680, 448);
    }));
    EXPECT_TRUE(personal.introduced()) << "seen as it came on screen";
    // The window as the user sees it 3 s in, its clock on the window's frames (looked at by hand).
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(testing::waitUntil([&] { return app.content().intro()->t() >= 3; }));
    QDir().mkpath(QStringLiteral(VELTRIN_TEST_OUTPUT));
    window->grabWindow().save(QStringLiteral(VELTRIN_TEST_OUTPUT "/window-reveal.png"));
    QPointer<PersonalIntro> intro = app.content().intro();
    intro->press(intro->count() - 1);
    ASSERT_TRUE(notNow->isVisible());
    const QPointF centre = notNow->mapToScene(QPointF(notNow->width() / 2, notNow->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());

    EXPECT_FALSE(personal.showing());
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::pages);
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !intro && findItem(window->contentItem(), QStringLiteral("sidebar")) && window->size() == pages;
    }));
    EXPECT_FALSE(personal.isPersonal()) << "declining keeps the default model";

    // Shown again (the settings row can bring it up), "Upgrade" puts it away
    // too; the switch itself waits for a ready release.
    personal.setShowing(true);
    ASSERT_EQ(app.content().screen(), WindowContent::Screen::reveal);
    intro = app.content().intro();
    ASSERT_TRUE(intro);
    intro->press(intro->count() - 1);
    intro->primary();
    EXPECT_FALSE(personal.showing());
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::pages);

    // "Try" on the notch's offer brings the closed window back on the reveal.
    veltrin.notchReasons().setPersonalModel([] { return true; }); // the release is not on disk here
    veltrin.overlay().offerPersonalModel();
    ASSERT_EQ(veltrin.overlay().offer().content(), NotchOfferContent::personalModel());
    ASSERT_TRUE(testing::waitUntil([&] {
        clock.advance(std::chrono::milliseconds(10));
        return veltrin.overlay().offer().interactive();
    }));
    EXPECT_FALSE(personal.showing());
    EXPECT_TRUE(veltrin.overlay().offerArea().accessibilityPress());
    EXPECT_TRUE(personal.showing());
    EXPECT_TRUE(this->window->isVisible());
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::reveal);
    EXPECT_TRUE(veltrin.overlay().offer().isClosing()) << "the offer folds away";
}

// The main window's pages for an onboarded, signed-in user, with a new
// MainWindow each time they come back on screen.
TEST_F(VeltrinTest, anOnboardedSignedInUserGetsThePagesAfreshEachTime)
{
    defaults().set(QStringLiteral("onboarded"), true);
    signIn(QStringLiteral("u-1"));
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    ASSERT_EQ(app.content().screen(), WindowContent::Screen::pages);
    QPointer<MainWindow> first = app.content().mainWindow();
    ASSERT_TRUE(first);
    auto* window = qobject_cast<QQuickWindow*>(app.window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("sidebar")); }));
    EXPECT_EQ(window->minimumWidth(), 863);
    // The first page is the history, its list read from the store.
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("list")); }));
    EXPECT_TRUE(first->isRead());
    first->setPage(Page::settings);

    defaults().set(QStringLiteral("onboarded"), false);
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::onboarding);
    // Released on the event loop, after the view that showed it.
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    EXPECT_FALSE(app.content().mainWindow());
    EXPECT_FALSE(findItem(window->contentItem(), QStringLiteral("sidebar")));

    defaults().set(QStringLiteral("onboarded"), true);
    ASSERT_TRUE(app.content().mainWindow());
    EXPECT_EQ(app.content().mainWindow()->page(), Page::history);
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("sidebar")); }));
}

// Sign Out on the Account page, clicked: the account row and the pages go,
// and the window shows the sign-in step.
TEST_F(VeltrinTest, signOutOnTheAccountPageBringsTheSignInStep)
{
    defaults().set(QStringLiteral("onboarded"), true);
    signIn(QStringLiteral("u-1"));
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    ASSERT_EQ(app.content().screen(), WindowContent::Screen::pages);
    auto* window = qobject_cast<QQuickWindow*>(app.window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("accountRow")); }));
    app.content().mainWindow()->open(QStringLiteral("account"));
    QQuickItem* signOut = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        signOut = findItem(window->contentItem(), QStringLiteral("signOut"));
        return signOut && signOut->isVisible() && signOut->width() > 0;
    }));
    const QPoint centre = signOut->mapToScene(QPointF(24, signOut->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(testing::waitUntil([&] { return app.content().screen() == WindowContent::Screen::onboarding; }));
    EXPECT_FALSE(veltrin.account().isSignedIn());
    ASSERT_TRUE(testing::waitUntil([&] { return !findItem(window->contentItem(), QStringLiteral("sidebar")); }));
}

// A shortcut recorded on the Settings page is the one that dictates: the
// page's recorder and the shortcut monitor listen to the same keys.
TEST_F(VeltrinTest, aShortcutRecordedOnTheSettingsPageDictates)
{
    defaults().set(QStringLiteral("onboarded"), true);
    signIn(QStringLiteral("u-1"));
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    QQuickWindow* window = pagesWindow(app);
    ASSERT_TRUE(window);
    window->show();
    window->requestActivate();
    ASSERT_TRUE(testing::waitUntil([&] { return QGuiApplication::focusWindow() == window; }));
    app.content().mainWindow()->setPage(Page::settings);
    QQuickItem* field = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        field = findItem(window->contentItem(), QStringLiteral("shortcutField"));
        return field && field->isVisible() && field->width() > 0;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->grabWindow(); // laid out and drawn: the field is where it shows
    const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(veltrin.recorder().isRecording())
        << "at " << centre.x() << "," << centre.y() << " of " << window->width() << "x" << window->height();

    using Type = platform::KeyEvent::Type;
    const quint64 held = platform::ModifierFlags::control | platform::ModifierFlags::option;
    const quint16 d = 2;
    const auto send = [&](Type type, std::optional<quint16> code, quint64 flags, QString characters = {}) {
        keys->send({ type, code, flags, false, 0, std::move(characters) });
    };
    send(Type::flagsChanged, std::nullopt, platform::ModifierFlags::control);
    send(Type::flagsChanged, std::nullopt, held);
    send(Type::keyDown, d, held, QStringLiteral("d"));
    send(Type::keyUp, d, held);
    send(Type::flagsChanged, std::nullopt, 0);
    EXPECT_FALSE(veltrin.recorder().isRecording());
    EXPECT_EQ(defaults().string(Veltrin::shortcutKey), QStringLiteral("786432 2 d"));
    EXPECT_EQ(veltrin.hotkey().shortcut().rawValue(), QStringLiteral("786432 2 d"));
    EXPECT_FALSE(veltrin.takeSwitch().isRecording()) << "recording the shortcut started no take";

    // No model is ready here: the monitor is told it may start a take. The
    // take itself (what a start does) is shortcutChangesPlayTheirCue…'s.
    veltrin.hotkey().isActive = [] { return true; };
    std::vector<Presses::Change> changes;
    veltrin.hotkey().changed = [&](Presses::Change change) { changes.push_back(change); };
    send(Type::flagsChanged, std::nullopt, held);
    send(Type::keyDown, d, held, QStringLiteral("d"));
    EXPECT_EQ(changes, std::vector<Presses::Change> { Presses::Change::start })
        << "the recorded shortcut did not start a take";
}

// The tray's "Check for Updates…" shows the window on the Settings page,
// scrolled so that the Updates section's bottom meets the view's.
TEST_F(VeltrinTest, checkForUpdatesOpensSettingsAtTheUpdatesSection)
{
    defaults().set(QStringLiteral("onboarded"), true);
    signIn(QStringLiteral("u-1"));
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    QQuickWindow* window = pagesWindow(app);
    ASSERT_TRUE(window);

    veltrin.checkForUpdates(); // what the tray's item does
    ASSERT_TRUE(testing::waitUntil([&] { return app.content().mainWindow()->page() == Page::settings; }));
    QQuickItem* page = nullptr;
    QQuickItem* updates = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        page = findItem(window->contentItem(), QStringLiteral("settingsPage"));
        updates = page ? findItem(page, QStringLiteral("updates")) : nullptr;
        return updates && page->property("contentY").toDouble() > 0;
    }));
    const auto bottom = [&] { return updates->mapToItem(page, QPointF(0, updates->height())).y(); };
    EXPECT_TRUE(testing::waitUntil([&] { return std::abs(bottom() - page->height()) <= 1; }))
        << "the section ends at " << bottom() << " of " << page->height();
}

// A new user who is signed in walks the onboarding to its end; the window
// then shows the pages, at their size, and the flow is gone.
TEST_F(VeltrinTest, aNewUserWalksTheOnboardingToThePages)
{
    signIn(QStringLiteral("u-1"));
    Veltrin veltrin(services(), telemetry);
    VeltrinApp app(veltrin, defaults(), trust, calendar, loginItem);
    ASSERT_EQ(app.content().screen(), WindowContent::Screen::onboarding);
    QPointer<OnboardingFlow> flow = app.content().flow();
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->at(), Onboarding::Step::features) << "signed in: no welcome";
    EXPECT_EQ(flow->steps(), Onboarding::tutorial());
    auto* window = qobject_cast<QQuickWindow*>(app.window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("page-features")); }));
    EXPECT_EQ(window->maximumSize(), QSize(680, 448));

    for (int step = 0; step < 6 && app.content().screen() == WindowContent::Screen::onboarding; ++step)
        flow->advance();
    EXPECT_EQ(app.content().screen(), WindowContent::Screen::pages);
    EXPECT_EQ(defaults().boolean(QStringLiteral("onboarded")), true);
    EXPECT_FALSE(veltrin.dictation().isTesting());
    EXPECT_FALSE(app.content().flow());
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !flow;
    }));
    ASSERT_TRUE(testing::waitUntil([&] { return findItem(window->contentItem(), QStringLiteral("sidebar")); }));
    EXPECT_GE(window->width(), Veltrin::pagesSize.width());
    EXPECT_GE(window->height(), Veltrin::pagesSize.height());

    // Signed out, the onboarding comes back with a fresh flow on the welcome step.
    veltrin.account().signOut();
    ASSERT_EQ(app.content().screen(), WindowContent::Screen::onboarding);
    ASSERT_TRUE(app.content().flow());
    EXPECT_EQ(app.content().flow()->steps(), QList<Onboarding::Step> { Onboarding::Step::welcome });
}

TEST(WindowContentSteps, followOnboardedTheMissingPermissionAndTheSignedInPerson)
{
    using Step = Onboarding::Step;
    struct Case {
        const char* name;
        bool signedIn, onboarded, missing;
        QList<Step> steps;
    };
    const QList<Step> tutorial = Onboarding::tutorial();
    const QList<Case> cases {
        { "new and signed out", false, false, false, QList<Step> { Step::welcome } + tutorial },
        { "new and signed in", true, false, false, tutorial },
        { "onboarded, a permission missing", true, true, true, { Step::permissions } },
        { "onboarded, signed out, a permission missing", false, true, true, { Step::welcome, Step::permissions } },
        { "onboarded, signed out", false, true, false, { Step::welcome } },
        { "onboarded and signed in", true, true, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowContent::steps(c.signedIn, c.onboarded, c.missing), c.steps);
        EXPECT_EQ(WindowContent::choose(c.signedIn, c.onboarded, c.missing, false) == WindowContent::Screen::onboarding,
            !c.steps.isEmpty());
    }
}

struct ScreenCase {
    const char* name;
    bool signedIn, onboarded, stepsMissing, revealPending;
    WindowContent::Screen screen;
};

class ChoosingTheScreen : public ::testing::TestWithParam<ScreenCase> { };

TEST_P(ChoosingTheScreen, followsTheRules)
{
    const ScreenCase& test = GetParam();
    EXPECT_EQ(WindowContent::choose(test.signedIn, test.onboarded, test.stepsMissing, test.revealPending), test.screen);
}

INSTANTIATE_TEST_SUITE_P(WindowContent, ChoosingTheScreen,
    ::testing::Values(ScreenCase { "nobodySignedIn", false, true, false, true, WindowContent::Screen::onboarding },
        ScreenCase { "notOnboarded", true, false, false, false, WindowContent::Screen::onboarding },
        ScreenCase { "aPermissionMissingAtLaunch", true, true, true, true, WindowContent::Screen::onboarding },
        ScreenCase { "aRevealPending", true, true, false, true, WindowContent::Screen::reveal },
        ScreenCase { "pages", true, true, false, false, WindowContent::Screen::pages }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppIcon, drawsTheWhiteMarkOnTheBrandSquareAtEverySizeAndAsSVG)
{
    for (const int size : platform::DesktopRegistration::pngSizes) {
        const QImage image = AppIcon::render(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(testing::isNear(image.pixelColor(size / 2, size / 2), AppIcon::mark, 8)); // the middle stroke
        EXPECT_TRUE(testing::isNear(image.pixelColor(size / 8, size / 2), AppIcon::brand, 8));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // outside the rounded corner
    }
    QXmlStreamReader svg(AppIcon::svg());
    int ellipses = 0;
    while (!svg.atEnd()) {
        if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == QStringLiteral("ellipse"))
            ++ellipses;
    }
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_EQ(ellipses, 3);
}

TEST(SupportWindow, opensOverTheMainWindowElseCentredOnThePointersScreen)
{
    const QRect screen(1280, 0, 1280, 800); // the right-hand screen of two
    const QSize size(440, 280);
    struct Case {
        const char* name;
        std::optional<QRect> over;
        QPoint origin;
    };
    for (const Case& c : {
             Case { "centredOnTheScreen", std::nullopt, QPoint(1280 + 420, 260) },
             Case { "overTheMainWindow", QRect(1380, 100, 800, 600), QPoint(1380 + 180, 260) },
             Case { "keptInsideTheScreen", QRect(1200, 600, 200, 100), QPoint(1280, 510) },
         })
        EXPECT_EQ(SupportWindow::placement(size, c.over, screen), c.origin) << c.name;
}

TEST(SupportWindow, showsTheAddressToSelectAndCopyAndTheMessagesText)
{
    const QString body = QStringLiteral("\n\n---\nVeltrin Version 1.2 (Build 7)\nDebian GNU/Linux 12 (bookworm)");
    SupportWindow window(QStringLiteral("support@veltrin.app"), QStringLiteral("Veltrin Support"), body);
    EXPECT_EQ(window.address().text(), QStringLiteral("support@veltrin.app"));
    EXPECT_TRUE(window.address().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(window.address().textFormat(), Qt::PlainText);
    EXPECT_TRUE(window.message().isReadOnly());
    EXPECT_EQ(window.message().toPlainText(), QStringLiteral("Subject: Veltrin Support\n") + body);

    QGuiApplication::clipboard()->clear();
    window.copy().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("support@veltrin.app"));
}

struct SessionCase {
    const char* name;
    std::map<std::string, const char*> environment;
    const char* problem; // a word of the message, nullptr: none
    bool answers = true; // the X display
    bool waylandAnswers = true; // the Wayland display
};

class Session : public ::testing::TestWithParam<SessionCase> { };

TEST_P(Session, needsADisplayThatAnswers)
{
    const auto problem = VeltrinApp::sessionProblem(
        [](const char* name) {
            const auto& environment = GetParam().environment;
            const auto found = environment.find(name);
            return found == environment.end() ? QString() : QString::fromUtf8(found->second);
        },
        [](const QString&) { return GetParam().answers; }, [](const QString&) { return GetParam().waylandAnswers; });
    if (!GetParam().problem) {
        EXPECT_FALSE(problem) << problem->toStdString();
        return;
    }
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QString::fromUtf8(GetParam().problem))) << problem->toStdString();
    EXPECT_FALSE(problem->contains(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(VeltrinApp, Session,
    ::testing::Values(SessionCase { "x11", { { "DISPLAY", ":0" } }, nullptr },
        SessionCase { "waylandWithXWayland", { { "DISPLAY", ":0" }, { "WAYLAND_DISPLAY", "wayland-0" } }, nullptr },
        SessionCase { "noDisplay", {}, "graphical session" },
        SessionCase { "waylandAlone", { { "WAYLAND_DISPLAY", "wayland-0" } }, "XWayland" },
        SessionCase { "waylandThatDoesNotAnswer", { { "WAYLAND_DISPLAY", "wayland-9" } }, "wayland-9", true, false },
        SessionCase { "offscreen", { { "QT_QPA_PLATFORM", "offscreen" } }, nullptr },
        SessionCase { "xcbAskedWithoutDisplay", { { "QT_QPA_PLATFORM", "xcb" } }, "graphical session" },
        SessionCase { "displayThatDoesNotAnswer", { { "DISPLAY", ":97" } }, "does not answer", false },
        SessionCase {
            "offscreenNeedsNoDisplay", { { "DISPLAY", ":97" }, { "QT_QPA_PLATFORM", "offscreen" } }, nullptr, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VeltrinApp, startsOnTheXServerWhereThereIsOne)
{
    const std::vector<std::pair<std::map<std::string, const char*>, QString>> cases {
        { { { "DISPLAY", ":0" } }, QStringLiteral("xcb") },
        { { { "DISPLAY", ":0" }, { "WAYLAND_DISPLAY", "wayland-0" } }, QStringLiteral("xcb") },
        { { { "DISPLAY", ":0" }, { "QT_QPA_PLATFORM", "offscreen" } }, QString() },
        { { { "WAYLAND_DISPLAY", "wayland-0" } }, QString() },
        { {}, QString() },
    };
    for (const auto& [environment, platform] : cases) {
        EXPECT_EQ(VeltrinApp::qtPlatform([&environment](const char* name) {
            const auto found = environment.find(name);
            return found == environment.end() ? QString() : QString::fromUtf8(found->second);
        }),
            platform);
    }
}

} // namespace
} // namespace veltrin
