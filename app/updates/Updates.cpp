/*
 * Drives a platform updater and turns its callbacks into a phase, a version and a one-line status
 * that observers follow through change signals. The constructor either stops early with a fixed
 * message or starts the updater and schedules background looks at launch and on each activation.
 * The updater then reports back through the show… methods, which move the phase from idle through
 * checking, available, downloading and installing. An offered update waits as a stored reply until
 * update() runs it. Result text shows only while idle, so handlers set it before returning to
 * idle.
 */
#include "app/updates/Updates.hpp"

#include "core/AppEnvironment.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Log.hpp"
#include "platform/desktop/SystemInstall.hpp"

#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace veltrin {

namespace {

using namespace std::chrono_literals;

// Limits only looks made with afterTake true; launch and activation pass false and skip it.
constexpr auto lookInterval = 3600s;

QString startMessage()
{
    return QStringLiteral("Check for the latest version of Veltrin.");
}

QString notFoundMessage(const std::optional<int>& reason)
{
    using Reason = platform::UpdaterError::Reason;
    // An absent reason is looked up as 0, so it takes whichever branch that value selects.
    switch (reason.value_or(0)) {
    case Reason::onLatestVersion:
    case Reason::onNewerThanLatestVersion:
        return QStringLiteral("You’re up to date.");
    default:
        return QStringLiteral("No compatible update is available.");
    }
}

const platform::Log& log()
{
    static const platform::Log instance(QStringLiteral("updates"));
    return instance;
}

} // namespace

Updates::Updates(QObject* parent)
    : QObject(parent)
    , m_result(startMessage())
{
    if (AppEnvironment::isPreview()) {
        m_automaticallyChecks = false;
        m_result = QStringLiteral("Updates are disabled for this preview build.");
        return;
    }
    // The package's files are dpkg's: a bundle replaced under it would leave
    // its file list wrong and its next upgrade or removal broken.
    if (platform::isSystemInstall(platform::Bundle::main())) {
        m_byPackageManager = true;
        m_automaticallyChecks = false;
        m_result = QString(packageManagerNote) + u'.';
        return;
    }
    // Connect before start() so that a change signalled while starting isn't missed. The two
    // current values are copied by hand because the connections report only later changes.
    auto& made = updater();
    connect(&made, &platform::Updater::canCheckForUpdatesChanged, this, &Updates::setCanCheck);
    connect(&made, &platform::Updater::automaticallyChecksForUpdatesChanged, this, &Updates::setAutomaticallyChecks);
    m_canCheck = made.canCheckForUpdates();
    m_automaticallyChecks = made.automaticallyChecksForUpdates();

    if (const auto error = made.start()) {
        // A copy built without a feed or key is no fault of the run: say it once, quietly.
        log().notice(QStringLiteral("The updater did not start: %1").arg(error->message));
        setResult(QStringLiteral("Updates aren’t available for this copy of Veltrin."));
        return;
    }
    // Queued so the first look runs from the event loop, after construction has finished.
    QMetaObject::invokeMethod(
        this, [this] { look(false); }, Qt::QueuedConnection);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                look(false);
        });
    }
}

Updates::~Updates() = default;

platform::Updater& Updates::updater()
{
    // Made on first use and kept, with this object passed for both of the last two arguments.
    if (!m_updater) {
        const auto bundle = platform::Bundle::main();
        m_updater = platform::Updater::make(bundle, bundle, *this, *this);
    }
    return *m_updater;
}

QString Updates::status() const
{
    switch (m_phase.stage) {
    case Stage::idle:
        return m_result;
    case Stage::checking:
        return QStringLiteral("Checking for updates…");
    case Stage::available:
        return m_phase.downloaded ? QStringLiteral("Version %1 is ready to install.").arg(m_version)
                                  : QStringLiteral("Version %1 is available.").arg(m_version);
    case Stage::downloading:
        return QStringLiteral("Downloading version %1…").arg(m_version);
    case Stage::installing:
        return QStringLiteral("Installing version %1…").arg(m_version);
    }
    Q_UNREACHABLE();
}

void Updates::setRevealing(bool revealing)
{
    if (m_revealing == revealing)
        return;
    m_revealing = revealing;
    emit revealingChanged();
}

void Updates::check()
{
    // m_updater is used here without being created, so m_canCheck must be true only once an
    // updater exists.
    if (m_canCheck && m_phase.stage == Stage::idle)
        m_updater->checkForUpdates();
}

void Updates::update()
{
    if (!m_proceed)
        return;
    // Emptied before the call, so a second update() does nothing and the reply may lead to a new
    // m_proceed without this one overwriting it.
    auto proceed = std::exchange(m_proceed, nullptr);
    proceed();
}

void Updates::look(bool afterTake)
{
    if (!m_automaticallyChecks || !m_canCheck || m_phase.stage != Stage::idle)
        return;
    const auto now = platform::ContinuousClock::shared().now();
    // If the last look was 1000 s ago, afterTake true returns here, while false goes on and
    // restarts the hour.
    if (afterTake && m_looked && now - *m_looked < lookInterval)
        return;
    m_looked = now;
    m_updater->checkForUpdatesInBackground();
}

void Updates::setAutomaticChecks(bool on)
{
    if (m_byPackageManager)
        return;
    // The member isn't set here: the updater's change signal brings the new value back through
    // setAutomaticallyChecks.
    updater().setAutomaticallyChecksForUpdates(on);
}

void Updates::setPhase(const Phase& phase)
{
    if (m_phase == phase)
        return;
    // status() is computed from m_phase, so the old text must be taken before the assignment.
    // Going from 0.41 to 0.42 downloaded emits phaseChanged alone, since the text carries no
    // percentage.
    const QString before = status();
    m_phase = phase;
    emit phaseChanged();
    if (status() != before)
        emit statusChanged();
}

void Updates::setResult(const QString& result)
{
    if (m_result == result)
        return;
    m_result = result;
    // Outside idle the result is stored silently; the later move to idle announces it, giving one
    // statusChanged instead of two.
    if (m_phase.stage == Stage::idle)
        emit statusChanged();
}

void Updates::setVersion(const QString& version)
{
    if (m_version == version)
        return;
    const QString before = status();
    m_version = version;
    emit versionChanged();
    if (status() != before)
        emit statusChanged();
}

void Updates::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    emit canCheckChanged();
}

void Updates::setAutomaticallyChecks(bool value)
{
    if (m_automaticallyChecks == value)
        return;
    m_automaticallyChecks = value;
    emit automaticallyChecksChanged();
}

void Updates::showUpdatePermissionRequest(std::function<void(platform::UpdatePermissionResponse)> reply)
{
    reply({ .automaticUpdateChecks = true, .sendSystemProfile = false });
}

void Updates::showUserInitiatedUpdateCheck(std::function<void()>)
{
    setPhase(Phase::checking());
}

void Updates::showUpdateFound(
    const platform::UpdateItem& item, platform::UpdateStage stage, std::function<void(platform::UpdateChoice)> reply)
{
    setVersion(item.displayVersion);
    // There is nothing to install from here, so the offer is dismissed at once and the result text
    // points to the website.
    if (item.informationOnly) {
        m_proceed = nullptr;
        setResult(QStringLiteral("Version %1 is available on the Veltrin website.").arg(m_version));
        setPhase(Phase::idle());
        reply(platform::UpdateChoice::dismiss);
        return;
    }
    const bool notDownloaded = stage == platform::UpdateStage::notDownloaded;
    setPhase(Phase::available(!notDownloaded));
    // The reply can outlive this object, hence the QPointer. The phase changes before the reply
    // runs, so any phase set by callbacks during the reply is the one that stays.
    m_proceed = [self = QPointer(this), notDownloaded, reply = std::move(reply)] {
        if (self)
            self->setPhase(notDownloaded ? Phase::downloading(std::nullopt) : Phase::installing());
        reply(platform::UpdateChoice::install);
    };
}

void Updates::showUpdateNotFound(const platform::UpdaterError& error, std::function<void()> acknowledgement)
{
    setResult(notFoundMessage(error.reason));
    setPhase(Phase::idle());
    // Runs last: if it leads to dismissUpdateInstallation, the phase is already idle and the
    // message just set survives.
    acknowledgement();
}

void Updates::showUpdaterError(const platform::UpdaterError& error, std::function<void()> acknowledgement)
{
    log().error(QStringLiteral("Update failed: %1").arg(error.message));
    // A failed verification takes precedence over the phase. The checking test needs the phase as
    // it was at the failure, so idle is set afterwards.
    if (error.untrusted)
        setResult(QStringLiteral("The update couldn’t be verified, so nothing was installed."));
    else if (m_phase.stage == Stage::checking)
        setResult(QStringLiteral("Couldn’t check for updates. Try again."));
    else
        setResult(QStringLiteral("Couldn’t complete the update. Try again."));
    setPhase(Phase::idle());
    acknowledgement();
}

void Updates::showDownloadInitiated(std::function<void()>)
{
    m_expected = 0;
    m_received = 0;
    setPhase(Phase::downloading(std::nullopt));
}

void Updates::showDownloadDidReceiveExpectedContentLength(quint64 length)
{
    m_expected = length;
}

void Updates::showDownloadDidReceiveData(quint64 length)
{
    m_received += length;
    // Without a known length there is no fraction to give, and the phase keeps its empty progress.
    if (m_expected == 0)
        return;
    const double fraction = std::min(1.0, double(m_received) / double(m_expected));
    // Rounded down to whole percents: 4567 of 10000 bytes gives 0.45, and setPhase drops further
    // chunks until 0.46. The cap at 1.0 covers more data than announced.
    setPhase(Phase::downloading(std::floor(fraction * 100.0) / 100.0));
}

void Updates::showDownloadDidStartExtractingUpdate()
{
    setPhase(Phase::installing());
}

void Updates::showReadyToInstallAndRelaunch(std::function<void(platform::UpdateChoice)> reply)
{
    // Installs without a further question to the user.
    reply(platform::UpdateChoice::install);
}

void Updates::showInstallingUpdate(bool, std::function<void()>)
{
    setPhase(Phase::installing());
}

void Updates::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement)
{
    acknowledgement();
}

void Updates::dismissUpdateInstallation()
{
    m_proceed = nullptr;
    // Already idle means a handler may have left a result, which must not be replaced by the start
    // message.
    if (m_phase.stage == Stage::idle)
        return;
    setResult(startMessage());
    setPhase(Phase::idle());
}

void Updates::willDownloadUpdate(const platform::UpdateItem& item, const QUrl&)
{
    setVersion(item.displayVersion);
    // Covers a download begun without an offer being shown; a phase already under way keeps its
    // progress.
    if (m_phase.stage == Stage::idle)
        setPhase(Phase::downloading(std::nullopt));
}

void Updates::didFinishUpdateCycle(platform::UpdateCheck, const std::optional<platform::UpdaterError>&)
{
    // An available update outlives its cycle, because m_proceed still waits for update().
    if (m_phase.stage != Stage::available)
        setPhase(Phase::idle());
}

} // namespace veltrin
