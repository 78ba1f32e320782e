#include "app/Veltrin.hpp"

#include "app/WindowFrame.hpp"
#include "app/permissions/Permission.hpp"
#include "app/updates/Updates.hpp"
#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
#include "core/Telemetry.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/crash/CrashReporter.hpp"
#include "service/API.hpp"
#include "service/Account.hpp"
#include "service/TelemetryPoster.hpp"
#include "speech/Speakers.hpp"
#include "store/Dataset.hpp"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace veltrin {

namespace {

const QString onboardedKey = QStringLiteral("onboarded");

QCoro::Task<> warmServiceToken()
{
    try {
        co_await API::credentials()->token();
    } catch (...) {
        // A missing refresh token, no network or a refused renewal: the first
        // real call tries again.
    }
}

// The account's world: the application's token holder and client, the
// browser, the speaker filter and the crash reporter.
Account::Services accountServices(Speakers& speakers)
{
    return {
        API::credentials(),
        API::client(),
        &platform::Defaults::standard(),
        AppEnvironment::urlScheme(),
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
        [&speakers] { speakers.forget(); },
        &API::report,
    };
}

QWindow* findSettingsWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(),
        [](const QWindow* window) { return window->objectName() == Veltrin::windowName; });
    return found == windows.end() ? nullptr : *found;
}

} // namespace

Veltrin::Services Veltrin::Services::standard(Speakers& speakers)
{
    return {
        &platform::Defaults::standard(),
        [&speakers] { return std::make_unique<Account>(accountServices(speakers), Telemetry::standard()); },
        [] { return std::make_unique<Updates>(); },
        [] { return platform::Bundle::main().string(platform::CrashReporter::dsnKey); },
        [](const QString& dsn) { platform::CrashReporter::start(dsn); },
        [] { Telemetry::start(std::make_shared<TelemetryPoster>(API::client())); },
        [] { return SpokenLanguage::preferred(); },
        &warmServiceToken,
        [] {
            return !std::ranges::all_of(permission::allCases, [](Permission p) { return permission::isGranted(p); });
        },
        &findSettingsWindow,
        AppEnvironment::urlScheme(),
        // The insights' SQL reader of the lifetime tally takes this place when
        // it lands; until then a check finds no tally and stores nothing.
        [](const QString&, const QString&, std::stop_token) -> std::optional<Tally> { return std::nullopt; },
    };
}

Veltrin::Veltrin(Services services, TelemetrySink& telemetry, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_telemetry(telemetry)
{
    m_dataset = std::make_unique<Dataset>(AppEnvironment::supportDirectory());
    m_achievements = std::make_unique<Achievements>(m_dataset->container(), m_services.readTally);
    m_account = m_services.makeAccount();
    m_updates = m_services.makeUpdates();

    if (const std::optional<QString> dsn = m_services.crashReporterDSN(); dsn && !dsn->isEmpty())
        m_services.startCrashReporter(*dsn);

    m_services.startTelemetry();
    m_telemetry.identify(m_account->person() ? std::optional(m_account->person()->userId) : std::nullopt);
    const bool onboarded = m_services.defaults->boolean(onboardedKey).value_or(false);
    m_telemetry.event(QStringLiteral("app_launched"), { { QStringLiteral("first_launch"), !onboarded } });
    fillInSpokenLanguages();

    platform::spawn([warm = m_services.warmToken](std::stop_token) -> QCoro::Task<> { co_await warm(); });
    // The celebration stays unset until the notch overlay can play it.
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> { co_await checkAchievements(self); });
    platform::spawn([self = QPointer(this)](std::stop_token) -> QCoro::Task<> { co_await place(self); });
}

Veltrin::~Veltrin() = default;

QList<SpokenLanguage> Veltrin::spokenLanguages(const QList<SpokenLanguage>& preferred)
{
    QList<SpokenLanguage> languages;
    for (const SpokenLanguage& language : preferred) {
        if (Catalog::european().contains(language.code()))
            languages.append(language);
    }
    if (languages.isEmpty())
        languages.append(SpokenLanguage::english());
    return languages;
}

void Veltrin::fillInSpokenLanguages()
{
    platform::Defaults& defaults = *m_services.defaults;
    if (!defaults.boolean(onboardedKey).value_or(false) || defaults.string(SpokenLanguage::key()))
        return;
    defaults.set(SpokenLanguage::key(), SpokenLanguage::stored(spokenLanguages(m_services.preferredLanguages())));
}

QCoro::Task<> Veltrin::checkAchievements(QPointer<Veltrin> self)
{
    if (!self)
        co_return;
    (void)co_await self->m_achievements->check(false);
}

QCoro::Task<> Veltrin::place(QPointer<Veltrin> self)
{
    if (!self)
        co_return;
    for (int look = 0; look < looks; ++look) {
        try {
            co_await platform::ContinuousClock::shared().sleep(lookInterval, {});
        } catch (const platform::CancellationError&) {
            // An interrupted wait counts as waited.
        }
        if (!self)
            co_return;
        if (QWindow* window = self->m_services.window()) {
            self->placeFound(*window);
            co_return;
        }
    }
}

void Veltrin::placeFound(QWindow& window)
{
    platform::Defaults& defaults = *m_services.defaults;
    const bool pages
        = defaults.boolean(onboardedKey).value_or(false) && !m_services.permissionsMissing() && m_account->isSignedIn();
    if (pages) {
        if (!WindowFrame::restore(window, defaults, windowName)) {
            window.resize(pagesSize);
            WindowFrame::centre(window);
        }
    } else {
        WindowFrame::remove(defaults, windowName);
        WindowFrame::centre(window);
    }
    m_frame = std::make_unique<WindowFrame>(window, windowName, defaults);
}

void Veltrin::checkForUpdates()
{
    showWindow();
    m_updates->setRevealing(true);
    m_updates->check();
}

void Veltrin::showWindow()
{
    // The desktop has no activation of an application apart from its window:
    // raising and focusing the window is the activation.
    // Out of the taskbar as it went in: a maximised window comes back maximised.
    if (QWindow* window = m_services.window(); window && window->windowStates().testFlag(Qt::WindowMinimized))
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (QWindow* window = m_services.window()) {
        window->raise();
        window->requestActivate();
    }
}

std::optional<QUrl> Veltrin::callback(const QList<QUrl>& urls, const QString& scheme)
{
    const auto found = std::find_if(
        urls.begin(), urls.end(), [&](const QUrl& url) { return !url.scheme().isEmpty() && url.scheme() == scheme; });
    return found == urls.end() ? std::nullopt : std::optional(*found);
}

void Veltrin::open(const QList<QUrl>& urls)
{
    const std::optional<QUrl> url = callback(urls, m_services.urlScheme);
    if (!url)
        return;
    showWindow();
    m_account->received(*url);
}

bool Veltrin::reopen()
{
    showWindow();
    return true;
}

} // namespace veltrin
