#include "app/VeltrinApp.hpp"

#include "achievements/AchievementsQml.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/Pages.hpp"
#include "app/SupportWindow.hpp"
#include "app/Veltrin.hpp"
#include "app/WindowContent.hpp"
#include "app/permissions/Permission.hpp"
#include "app/permissions/Trust.hpp"
#include "app/updates/Updates.hpp"
#include "core/AppEnvironment.hpp"
#include "core/Dock.hpp"
#include "core/SpokenLanguage.hpp"
#include "core/Support.hpp"
#include "core/Telemetry.hpp"
#include "core/TelemetryQueue.hpp"
#include "core/Theme.hpp"
#include "dictation/Devices.hpp"
#include "formatting/FormatModel.hpp"
#include "lipreading/FaceTracker.hpp"
#include "lipreading/VideoModel.hpp"
#include "models/Routing.hpp"
#include "onboarding/OnboardingQml.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "onboarding/controls/FlowLayout.hpp"
#include "onboarding/flow/OnboardingFlow.hpp"
#include "overlay/Overlay.hpp"
#include "personal/PersonalModel.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "platform/clipboard/SystemClipboard.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/KeyedTask.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Log.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/core/Paths.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/input/KeySource.hpp"
#include "platform/input/KeySources.hpp"
#include "platform/input/PosterChoice.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "platform/instance/SingleInstance.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/keychain/KeychainHealth.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/permissions/DesktopPermissionSystem.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/shell/TaskbarPresence.hpp"
#include "platform/shell/Tray.hpp"
#include "platform/system/CalendarEvents.hpp"
#include "platform/system/EndSignals.hpp"
#include "platform/ui/UiQml.hpp"
#include "platform/wayland/WaylandOffer.hpp"
#include "platform/windows/DisplayLoss.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "service/API.hpp"
#include "service/Account.hpp"
#include "service/KeychainTokenStore.hpp"
#include "service/Service.hpp"
#include "speech/AudioModel.hpp"
#include "speech/SpeakerModel.hpp"
#include "speech/Speakers.hpp"
#include "ui/AppIcon.hpp"
#include "window/HistoryServices.hpp"
#include "window/MainWindow.hpp"
#include "window/SessionStatus.hpp"
#include "window/SettingsPage.hpp"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QQuickWindow>
#include <QSysInfo>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace veltrin {

namespace {

const platform::Log log(QStringLiteral("app"));

// What the telemetry outbox reads of the world, over the application's
// defaults; read on the telemetry queue.
Outbox::Environment outboxEnvironment(platform::Defaults& defaults)
{
    Outbox::Environment env;
    env.folder = AppEnvironment::supportDirectory() + QStringLiteral("/telemetry");
    env.serviceVersion = platform::Bundle::main().string(QStringLiteral("CFBundleShortVersionString"));
    env.osVersion = QSysInfo::prettyProductName();
    env.locale = [] { return QLocale::system().name(); };
    env.timeZone = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
    env.defaults = &defaults;
    env.keychain = &platform::Keychain::shared();
    env.deviceService = AppEnvironment::bundleID() + QStringLiteral(".device");
    env.clock = &platform::WallClock::shared();
    return env;
}

// The launcher entry, the icon and the "veltrin:" handler of this copy, so the
// browser's sign-in callback reaches it and the launcher lists it; a system
// install has them from its package.
void registerWithTheDesktop()
{
    namespace DesktopRegistration = platform::DesktopRegistration;
    using Left = DesktopRegistration::BundleOutcome::Left;
    const DesktopRegistration::BundleOutcome registered
        = DesktopRegistration::installBundle(platform::Bundle::main(), AppEnvironment::urlScheme());
    switch (registered.left) {
    case Left::systemInstall:
        log.notice(QStringLiteral("a system install: its desktop entry and icons are the package's"));
        return;
    case Left::unnamed:
        log.error(QStringLiteral("the bundle lacks the names of its desktop entry; it is not registered"));
        return;
    case Left::no:
        break;
    }
    const DesktopRegistration::Outcome& outcome = registered.outcome;
    for (const QString& failure : outcome.failures)
        log.error(QStringLiteral("desktop registration: ") + failure);
    if (outcome.entryWritten)
        log.notice(QStringLiteral("wrote the desktop entry of ") + registered.application->program);
    if (outcome.handlerSet)
        log.notice(QStringLiteral("became the handler of %1: links").arg(registered.application->scheme));
}

} // namespace

namespace {

// A Wayland session's keyboard served by X11's keys, which XWayland hands on
// only while one of its windows has the focus.
bool throughXWayland(const platform::KeySource& keys)
{
    const auto* session = qobject_cast<const platform::SessionKeySource*>(&keys);
    return session && session->serving() && qobject_cast<const platform::XInputKeySource*>(session->serving());
}

const QString xwaylandLimit = QStringLiteral(
    "The shortcut is seen only while an X11 window has the focus. To use it in every application, join the input "
    "group with “sudo usermod -aG input $USER”, then log out and back in.");

} // namespace

std::unique_ptr<SessionStatus> VeltrinApp::makeSessionStatus(Veltrin& veltrin)
{
    auto status = std::make_unique<SessionStatus>(
        [&veltrin] {
            const platform::KeySource& keys = veltrin.keys();
            return SessionStatus::Reading {
                .session = veltrin.session(),
                .shortcut = { keys.name(), keys.failure() },
                .releases = keys.releases(),
                .paste = { veltrin.poster().name(), veltrin.poster().failure() },
                .clipboard = { veltrin.clipboard().name(), veltrin.clipboard().failure() },
                .shortcutLimit = throughXWayland(keys) ? xwaylandLimit : QString(),
                .pasteAskable = veltrin.poster().canAskAgain(),
            };
        },
        [&veltrin] { veltrin.poster().askAgain(); });
    connect(&veltrin.keys(), &platform::KeySource::statusChanged, status.get(), &SessionStatus::refresh);
    return status;
}

VeltrinApp::VeltrinApp(Veltrin& veltrin, platform::Defaults& defaults, Trust& trust, platform::CalendarEvents& calendar,
    platform::LoginItem& loginItem, QObject* parent)
    : QObject(parent)
    , m_veltrin(veltrin)
    , m_defaults(defaults)
    , m_trust(trust)
{
    applyTheme();
    platform::registerUiQmlTypes(m_appearance, m_reduceMotion);
    registerOnboardingQmlTypes();
    registerAchievementsQmlTypes(m_veltrin.achievements(), m_veltrin.stickers(), m_defaults);
    m_personalRefresh = std::make_unique<platform::KeyedTask>();
    m_rightSound = std::make_unique<platform::SoundFile>(platform::SoundFile::themed(QStringLiteral("complete")));
    m_feedback = std::make_unique<Feedback>(m_haptics, *m_rightSound);
    m_flowLayout = std::make_unique<FlowLayout>([this] { return window(); });
    m_session = makeSessionStatus(m_veltrin);
    makeContent(calendar, loginItem);
    makeHistoryServices();
    makeReveal();
    // A window mapped now would take the focus from the desktop's dialog that
    // Veltrin asked for (the portal's consent to post keys): it opens once
    // the dialog is answered.
    const bool asking = m_veltrin.poster().isAsking();
    m_engine.setInitialProperties({ { QStringLiteral("content"), QVariant::fromValue(m_content.get()) },
        { QStringLiteral("history"), QVariant::fromValue(m_history.get()) },
        { QStringLiteral("flowLayout"), QVariant::fromValue(m_flowLayout.get()) },
        { QStringLiteral("visible"), !asking } });
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Veltrin/App/SettingsWindow.qml")));
    if (QWindow* main = window()) {
        connect(main, &QWindow::visibleChanged, this, &VeltrinApp::refreshPersonal);
        if (asking) {
            log.info(QStringLiteral("the main window opens once the desktop's dialog is answered"));
            showAfterTheDialog();
        }
    } else {
        log.error(QStringLiteral("the main window could not be made"));
    }
    // A flow page holds the window at its size and without its title-bar
    // buttons; the pages let it grow. (The first page was made while the
    // window was still being made, when there was no window to change.)
    const auto fixWindow = [this] {
        const bool onboarding = m_content->screen() == WindowContent::Screen::onboarding;
        m_flowLayout->fix(onboarding, Veltrin::pagesSize);
        if (onboarding)
            m_flowLayout->chrome(false);
    };
    connect(m_content.get(), &WindowContent::screenChanged, this, fixWindow);
    fixWindow();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_content->flow())
            m_content->flow()->becameActive();
    });
    connect(&m_veltrin.account(), &Account::personChanged, this, &VeltrinApp::refreshPersonal);
    refreshPersonal();

    m_tray = std::make_unique<platform::Tray>(
        MenuBarIcon::image(m_panel.isDark(), platform::Tray::panelForeground()), QStringLiteral("Veltrin"));
    connect(&m_panel, &platform::Appearance::darkChanged, this, &VeltrinApp::applyTrayPicture);
    m_tray->add(QStringLiteral("Open Veltrin"), [this] { m_veltrin.showWindow(); });
    m_check = m_tray->add(QStringLiteral("Check for Updates\u2026"), [this] { m_veltrin.checkForUpdates(); });
    if (m_veltrin.updates().byPackageManager())
        m_tray->add(QString(Updates::packageManagerNote), [] {})->setEnabled(false);
    m_tray->add(QStringLiteral("Contact Support\u2026"),
        [this] { platform::spawn([self = QPointer(this)](std::stop_token) { return contactSupport(self); }); });
    m_tray->addDivider();
    m_tray->add(
        QStringLiteral("Quit Veltrin"), [] { QCoreApplication::quit(); }, QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_tray->show();

    Updates& updates = m_veltrin.updates();
    connect(&updates, &Updates::canCheckChanged, this, &VeltrinApp::applyCheckEnabled);
    connect(&updates, &Updates::phaseChanged, this, &VeltrinApp::applyCheckEnabled);
    connect(&updates, &Updates::statusChanged, this, &VeltrinApp::applyCheckEnabled);
    applyCheckEnabled();

    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == theme::key)
            applyTheme();
        else if (key == dock::key)
            applyDock();
        else if (key == SpokenLanguage::key())
            applySpoken();
    });
    applyDock();
    applySpoken();
}

void VeltrinApp::showAfterTheDialog()
{
    // Told on the poster's thread; shown on the main thread, unless the app went meanwhile.
    m_veltrin.poster().afterAsking([self = QPointer<VeltrinApp>(this)] {
        platform::MainQueue::async([self] {
            if (!self)
                return;
            log.info(QStringLiteral("the desktop's dialog was answered: the main window opens"));
            self->m_session->refresh();
            self->m_veltrin.showWindow();
        });
    });
}

VeltrinApp::~VeltrinApp()
{
    // The window goes with the engine, hiding as it goes: no refresh then.
    if (QWindow* main = window())
        disconnect(main, nullptr, this, nullptr);
}

void VeltrinApp::makeContent(platform::CalendarEvents& calendar, platform::LoginItem& loginItem)
{
    Veltrin& veltrin = m_veltrin;
    platform::Defaults& defaults = m_defaults;
    // The onboarding's done will clear this; until it comes, a launch that
    // misses a permission stays on the onboarding.
    auto missingAtLaunch = std::make_shared<bool>(veltrin.permissionsMissing());
    WindowContent::Rules rules {
        .signedIn = [&veltrin] { return veltrin.account().isSignedIn(); },
        .onboarded = [&defaults] { return defaults.boolean(Veltrin::onboardedKey).value_or(false); },
        .stepsMissing = [missingAtLaunch] { return *missingAtLaunch; },
        .revealPending =
            [&veltrin] {
                const PersonalModel& personal = veltrin.personalModel();
                return personal.showing() && personal.hasReport();
            },
        .makeFlow = [this](QList<Onboarding::Step> steps,
                        std::function<void()> done) { return makeFlow(std::move(steps), std::move(done)); },
        .finish =
            [missingAtLaunch, &defaults] {
                *missingAtLaunch = false;
                defaults.set(Veltrin::onboardedKey, true);
            },
    };
    auto make = [this, &veltrin, &defaults, &calendar, &loginItem] {
        auto window = std::make_unique<MainWindow>(
            MainWindow::Models { veltrin.dictation(), veltrin.dataset(), veltrin.appIcons() },
            MainWindow::World {
                .defaults = defaults,
                .catalog = veltrin.catalog(),
                .appearance = m_appearance,
                .calendar = calendar,
                .loginItem = loginItem,
                .statistics = [&veltrin](QString silent,
                                  std::stop_token token) { return veltrin.statistics(std::move(silent), token); },
                .cameraGranted = [] { return permission::isGranted(Permission::camera); },
                .requestCamera = [this] { return permission::request(Permission::camera, m_trust); },
                .wake = [&veltrin] { veltrin.capture().wake(); },
            });
        Updates& updates = veltrin.updates();
        connect(&updates, &Updates::revealingChanged, window.get(),
            [window = window.get(), &updates] { window->revealingChanged(updates.revealing()); });
        makeSettingsPage(*window);
        makePages(*window, { veltrin, defaults, m_reduceMotion, m_removal, m_announcer, *m_feedback, *m_session });
        return window;
    };
    m_content = std::make_unique<WindowContent>(std::move(rules), std::move(make));
    connect(&veltrin.account(), &Account::personChanged, m_content.get(), &WindowContent::reevaluate);
    connect(&defaults, &platform::Defaults::changed, m_content.get(), [content = m_content.get()](const QString& key) {
        if (key == Veltrin::onboardedKey)
            content->reevaluate();
    });
}

std::unique_ptr<OnboardingFlow> VeltrinApp::makeFlow(QList<Onboarding::Step> steps, std::function<void()> done)
{
    Veltrin& veltrin = m_veltrin;
    QList<OnboardingFlow::PermissionRow> permissions;
    for (const Permission permission : permission::allCases)
        permissions.append({ permission, permission::title(permission), permission::subtitle(permission),
            permission::icon(permission), [permission] { return permission::isGranted(permission); },
            [this, permission] { return permission::request(permission, m_trust); },
            [permission] { return permission::desktopRefusal(permission); } });
    AudioModel& audio = veltrin.audioModel();
    VideoModel& video = veltrin.videoModel();
    Capture& camera = veltrin.capture();
    Dictation& dictation = veltrin.dictation();
    auto flow = std::make_unique<OnboardingFlow>(
        OnboardingFlow::World {
            .account = veltrin.account(),
            .dictation = dictation,
            .audio = { [&audio] { return audio.state(); }, [&audio] { return audio.download(); } },
            .video = { [&video] { return video.state(); }, [&video] { return video.download(); } },
            .permissions = permissions,
            .telemetry = veltrin.telemetry(),
            .defaults = m_defaults,
            .catalog = veltrin.catalog(),
            .notifications = platform::Notifications::center(),
            .settle = [] { Routing::settle(); },
            .clock = platform::ContinuousClock::shared(),
            .epochMilliseconds = [] { return QDateTime::currentMSecsSinceEpoch(); },
            .feedback = *m_feedback,
            .layout = m_flowLayout.get(),
            .website = [] { return AppEnvironment::websiteURL(platform::Bundle::main()).value_or(QUrl()); },
            .makeLive =
                [&dictation, &camera](QuickTest& test, const QString& key) {
                    return std::make_unique<LiveTest>(test, dictation, camera, key, FaceTracker::Models::bundled());
                },
            .copyText = copyPlainText,
        },
        std::move(steps), std::move(done));
    connect(&audio, &AudioModel::changed, flow.get(), &OnboardingFlow::modelsChanged);
    connect(&video, &VideoModel::changed, flow.get(), &OnboardingFlow::modelsChanged);
    return flow;
}

void VeltrinApp::makeReveal()
{
    PersonalModel& personal = m_veltrin.personalModel();
    // The notch's "Try" shows the reveal in the window.
    m_veltrin.overlay().openPersonalIntro = [this, &personal] {
        personal.setShowing(true);
        m_veltrin.showWindow();
    };
    // Either answer puts the reveal away; "Upgrade" also switches dictation.
    const auto answer = [&personal](bool upgrade) {
        personal.setShowing(false);
        if (upgrade)
            platform::spawn([personal = QPointer(&personal)](std::stop_token) -> QCoro::Task<> {
                if (personal)
                    co_await personal->choose(AudioChoice::personal);
            });
    };
    m_content->setIntroMaker([this, &personal, answer]() -> std::unique_ptr<PersonalIntro> {
        const std::optional<PersonalModel::Remote> remote = personal.remote();
        if (!remote || !remote->report)
            return nullptr;
        return std::make_unique<PersonalIntro>(*remote->report,
            PersonalIntro::Services {
                .feedback = *m_feedback,
                .clock = platform::ContinuousClock::shared(),
                .defaults = m_defaults,
                .accept = [answer] { answer(true); },
                .decline = [answer] { answer(false); },
                .viewed = [&personal] { personal.viewedIntroduction(); },
            });
    });
    connect(&personal, &PersonalModel::showingChanged, m_content.get(), &WindowContent::reevaluate);
    connect(&personal, &PersonalModel::remoteChanged, m_content.get(), &WindowContent::reevaluate);
}

void VeltrinApp::refreshPersonal()
{
    QWindow* main = window();
    if (!main || !main->isVisible()) {
        m_personalRefresh->cancel();
        return;
    }
    const auto& person = m_veltrin.account().person();
    const QVariant user = person ? QVariant(person->userId) : QVariant();
    m_personalRefresh->run(user, [personal = QPointer(&m_veltrin.personalModel())](std::stop_token) -> QCoro::Task<> {
        if (personal)
            co_await personal->refresh(false);
    });
}

void VeltrinApp::makeSettingsPage(MainWindow& window)
{
    Veltrin& veltrin = m_veltrin;
    Updates& updates = veltrin.updates();
    FormatModel& format = veltrin.formatModel();
    SpeakerModel& speaker = veltrin.speakerModel();
    auto* page = new SettingsPage(
        SettingsPage::World {
            .window = window,
            .defaults = m_defaults,
            .format = { [&format] { return format.state(); }, [&format] { return format.isOn(); },
                [&format](bool on) { format.setOn(on); } },
            .speaker = { [&speaker] { return speaker.state(); }, [&speaker] { return speaker.isOn(); },
                [&speaker](bool on) { speaker.setOn(on); } },
            .devices = veltrin.devices(),
            .recorder = veltrin.recorder(),
            .clock = platform::ContinuousClock::shared(),
            .granted = [] { return Input::granted(platform::PermissionSystem::shared()); },
            .settle = [] { Routing::settle(); },
            .contact
            = [this] { platform::spawn([self = QPointer(this)](std::stop_token) { return contactSupport(self); }); },
            .update = [&updates] { updates.update(); },
            .check = [&updates] { updates.check(); },
            .takeReveal =
                [&updates] {
                    if (!updates.revealing())
                        return false;
                    updates.setRevealing(false);
                    return true;
                },
            .setAutomaticChecks = [&updates](bool on) { updates.setAutomaticChecks(on); },
            .session = m_session.get(),
        },
        &window);
    window.setSettingsPage(page);
    page->refreshPersonal = [&personal = veltrin.personalModel()] { return personal.refresh(true); };
    const auto followUpdates = [page, &updates] {
        const Updates::Phase& phase = updates.phase();
        page->setUpdate(
            SettingsPage::UpdateStage(int(phase.stage)), phase.fraction, updates.canCheck(), updates.status());
        page->followAutomaticChecks(updates.automaticallyChecks());
    };
    followUpdates();
    connect(&updates, &Updates::phaseChanged, page, followUpdates);
    connect(&updates, &Updates::canCheckChanged, page, followUpdates);
    connect(&updates, &Updates::statusChanged, page, followUpdates);
    connect(&updates, &Updates::automaticallyChecksChanged, page, followUpdates);
    connect(&updates, &Updates::revealingChanged, page, &SettingsPage::revealingChanged);
    connect(&format, &FormatModel::stateChanged, page, &SettingsPage::modelsUpdated);
    connect(&format, &FormatModel::onChanged, page, &SettingsPage::modelsUpdated);
    connect(&speaker, &SpeakerModel::stateChanged, page, &SettingsPage::modelsUpdated);
    connect(&speaker, &SpeakerModel::isOnChanged, page, &SettingsPage::modelsUpdated);
}

void VeltrinApp::makeHistoryServices()
{
    Account& account = m_veltrin.account();
    m_history = std::make_unique<HistoryServices>(HistoryServices::World {
        .menus = m_menus,
        .announcer = m_announcer,
        // Plain text only, under the types text editors and terminals ask for.
        .pasteboard =
            [](const QString& text) {
                const QByteArray utf8 = text.toUtf8();
                if (!platform::SystemClipboard::shared().write(
                        { { "UTF8_STRING", utf8 }, { "text/plain;charset=utf-8", utf8 }, { "text/plain", utf8 } }))
                    log.error(QStringLiteral("the display refused the copied take"));
            },
        .clock = platform::ContinuousClock::shared(),
        .wallClock = platform::WallClock::shared(),
        .appearance = m_appearance,
        .name = [&account]() -> std::optional<QString> {
            const auto& person = account.person();
            return person ? person->name : std::nullopt;
        },
        .locale = {},
    });
    connect(&account, &Account::personChanged, m_history.get(), &HistoryServices::nameChanged);
}

QWindow* VeltrinApp::window() const
{
    const QList<QObject*> roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QWindow*>(roots.first());
}

bool VeltrinApp::checkEnabled(bool canCheck, bool idle)
{
    return canCheck || !idle;
}

void VeltrinApp::applyTheme()
{
    m_appearance.setChoice(theme::dark(theme::stored(m_defaults)));
}

void VeltrinApp::applyDock()
{
    const bool shown = dock::stored(m_defaults);
    if (m_presence)
        m_presence->setShown(shown);
    else if (QWindow* main = window())
        m_presence = std::make_unique<platform::TaskbarPresence>(*main, shown);
}

void VeltrinApp::applySpoken()
{
    QList<Telemetry::Value> codes;
    for (const SpokenLanguage& language : SpokenLanguage::picked(m_veltrin.catalog(), m_defaults))
        codes.append(language.code());
    Telemetry::set({ { QStringLiteral("languages"), Telemetry::Value::array(codes) } });
}

QCoro::Task<> VeltrinApp::contactSupport(QPointer<VeltrinApp> self)
{
    const bool opened = co_await Support::contact();
    if (!opened && self)
        self->showSupportWindow();
}

void VeltrinApp::showSupportWindow()
{
    log.notice(QStringLiteral("no mail program opened the support message; showing the address instead"));
    if (!m_support) {
        m_support = std::make_unique<SupportWindow>(
            Support::address(), Support::subject(), Support::body(platform::Bundle::main(), Support::system()));
    }
    QWindow* main = window();
    m_support->place(main && main->isVisible() ? std::optional(main->frameGeometry()) : std::nullopt);
    m_support->show();
    m_support->raise();
    m_support->activateWindow();
}

void VeltrinApp::applyTrayPicture()
{
    m_tray->setIcon(MenuBarIcon::image(m_panel.isDark(), platform::Tray::panelForeground()));
}

void VeltrinApp::applyCheckEnabled()
{
    const Updates& updates = m_veltrin.updates();
    const bool enabled = checkEnabled(updates.canCheck(), updates.stage() == Updates::Stage::idle);
    m_check->setEnabled(enabled);
    m_check->setToolTip(enabled ? QString() : updates.status());
}

std::optional<QString> VeltrinApp::sessionProblem(const std::function<QString(const char*)>& variable,
    const std::function<bool(const QString&)>& answers, const std::function<bool(const QString&)>& waylandAnswers)
{
    const QString platform = variable("QT_QPA_PLATFORM");
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
        return std::nullopt;
    if (const QString display = variable("DISPLAY"); !display.isEmpty()) {
        if (answers(display))
            return std::nullopt;
        return QStringLiteral("Veltrin cannot reach the X server of display %1 (DISPLAY): it does not answer.")
            .arg(display);
    }
    if (const QString wayland = variable("WAYLAND_DISPLAY"); !wayland.isEmpty()) {
        if (!waylandAnswers(wayland)) {
            return QStringLiteral("Veltrin cannot reach the Wayland compositor of display %1 (WAYLAND_DISPLAY): it "
                                  "does not answer.")
                .arg(wayland);
        }
        return QStringLiteral("Veltrin draws its windows through XWayland, and this Wayland session has none "
                              "(DISPLAY is not set): without it the dictation notch would take the keyboard's focus "
                              "from the application you dictate into. Turn XWayland on in your desktop's settings "
                              "(on sway: “xwayland enable”) and start Veltrin again.");
    }
    return QStringLiteral("Veltrin needs a graphical session, and none is here (neither WAYLAND_DISPLAY nor DISPLAY "
                          "is set).");
}

QString VeltrinApp::qtPlatform(const std::function<QString(const char*)>& variable)
{
    if (!variable("QT_QPA_PLATFORM").isEmpty() || variable("DISPLAY").isEmpty())
        return {};
    return QStringLiteral("xcb");
}

int VeltrinApp::main(int argc, char** argv)
{
    // Qt would abort without a display, suggesting a reinstall.
    const auto variable = [](const char* name) { return qEnvironmentVariable(name); };
    if (const auto problem = sessionProblem(
            variable, [](const QString& display) { return platform::WindowSystem::answers(display.toLocal8Bit()); },
            [](const QString& display) { return platform::probeWayland(display.toLocal8Bit()).connected; })) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    // The windows stay on X11 where the session offers it, though Qt would
    // take its Wayland platform in a Wayland session.
    if (const QString platform = qtPlatform(variable); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toUtf8());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrin"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The window manager and the taskbar match the windows to the desktop entry.
    QApplication::setDesktopFileName(AppEnvironment::bundleID());
    QApplication::setWindowIcon(AppIcon::icon());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const auto urls = [&] {
        QList<QUrl> list;
        for (const QString& argument : arguments)
            list.append(QUrl(argument));
        return list;
    };

    Veltrin* running = nullptr;
    platform::SingleInstance instance(AppEnvironment::bundleID(), [&running](const QUrl& url) {
        if (running)
            running->open({ url });
    });
    instance.setReopened([&running] {
        if (running)
            running->reopen();
    });
    if (instance.start(arguments) == platform::SingleInstance::Role::forwarded)
        return 0;
    // Writing the entry and the icons and asking for the link handler take
    // seconds at a first start: they run beside the way to the window, and
    // the program waits for them only as it ends.
    std::jthread registration(&registerWithTheDesktop);

    // The one defaults of the run, which every part of the application is handed.
    platform::Defaults& defaults = platform::Defaults::standard();
    // Never destroyed: records made while the process ends still find it, and
    // a post still under way never resumes onto a queue that is gone.
    Telemetry::setShared(new TelemetryQueue([&defaults] { return outboxEnvironment(defaults); }));
    // The one way to the service: the refresh token in the keychain item of
    // the bundle identifier followed by ".session".
    const Service service(AppEnvironment::apiURL(),
        std::make_shared<KeychainTokenStore>(AppEnvironment::bundleID(), platform::Keychain::shared()),
        platform::http::NetworkTransport::shared(), API::log(), platform::WallClock::shared(),
        &platform::KeychainHealth::shared());
    // Accessibility is the trust that the paste keys reach the application in
    // front: the session's key poster says whether its keys do.
    platform::DesktopPermissionSystem permissions(
        platform::keysReach(platform::KeyPoster::shared(), platform::PostingSession::current()));
    platform::PermissionSystem::setShared(&permissions);
    Trust trust(permissions, platform::WindowSystem::shared(), platform::ContinuousClock::shared());
    Speakers speakers(defaults, platform::ContinuousClock::shared());
    Veltrin veltrin(Veltrin::Services::standard(defaults, speakers, service), Telemetry::standard());
    running = &veltrin;
    platform::LinuxCalendarEvents calendar;
    platform::XdgLoginItem loginItem(AppEnvironment::bundleID(), QStringLiteral("Veltrin"),
        QCoreApplication::applicationFilePath(), platform::Paths::configuration());
    VeltrinApp app(veltrin, defaults, trust, calendar, loginItem);
    // The session ending (SIGTERM), Ctrl+C in a terminal and a terminal gone
    // end the program as "Quit Veltrin" does.
    const platform::EndSignals ends([](int signal) {
        log.notice(QStringLiteral("signal %1: quitting").arg(signal));
        QCoreApplication::quit();
    });
    // The display gone (its server, or the compositor that ran it) ends the
    // program the same way, with the status Qt would have ended it with.
    (void)platform::DisplayLoss::watch([] { QCoreApplication::exit(1); });
    veltrin.open(urls());
    log.notice(QStringLiteral("started; support folder ") + AppEnvironment::supportDirectory());
    // Every way out (the tray's and the window's Quit, the updater's
    // relaunch, the signals above) ends the event loop here.
    const int status = QApplication::exec();
    // The takes in their end are pasted and kept, within a bound. Beyond
    // them a run has no work to do at its end: telemetry and takes are on
    // disk as they are made. So the objects above are never torn down: work
    // still under way on other threads (a model download, a device listing,
    // a tally read) would otherwise run into objects already gone. Only the
    // settings stored without waiting for the disk, the clipboard and the
    // desktop registration are waited for, so their files are whole.
    // The user's copy put back meanwhile stays with the program until the
    // hand-over below: a keeper's start would eat into the bound.
    platform::SystemClipboard::endSoon();
    veltrin.settle();
    // What the program still owns of the selections (a take's text a quit cut
    // short of its paste) goes to the desktop's clipboard manager, else to a
    // keeper of ours, before it ends; the user's own copy already has one.
    platform::SystemClipboard::shared().handOver();
    platform::SystemClipboard::primary().handOver();
    defaults.flush();
    registration.join();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace veltrin
