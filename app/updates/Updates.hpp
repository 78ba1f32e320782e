#pragma once
// The application's observable view of software updates. It owns the updater
// of the update framework and is its user driver and delegate: every prompt
// becomes state (a phase, a version, a status line), no window is shown, and
// the user's go-ahead is kept as a deferred reply that `update()` releases.
//
// Contract
// - Main thread only; `Veltrin` makes the one instance and keeps it for the
//   run. Construction makes and starts the updater (none in a preview build)
//   and, once started, looks for updates on a later turn and each time the
//   application becomes active.
// - `look(true)` (after a dictation take) starts at most one background check
//   per 3600 s of the continuous clock since the last look.
// - Failures of the framework never throw: they become the idle status line.
//   A download that is unsigned or whose signature does not verify ends with
//   "The update couldn’t be verified, so nothing was installed." (the
//   framework installs nothing then).

#include "platform/updates/Updater.hpp"
#include "platform/updates/UpdaterDelegate.hpp"
#include "platform/updates/UpdaterUserDriver.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veltrin {

class Updates final : public QObject, private platform::UpdaterUserDriver, private platform::UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(
        bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticChecks NOTIFY automaticallyChecksChanged)
    Q_PROPERTY(Stage phase READ stage NOTIFY phaseChanged)
    // Whether an `available` update is already downloaded.
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY phaseChanged)
    // The download's fraction done, or -1 while its size is unknown.
    Q_PROPERTY(double fraction READ fractionOrNone NOTIFY phaseChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY phaseChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(bool revealing READ revealing WRITE setRevealing NOTIFY revealingChanged)
    Q_PROPERTY(QString anchor READ anchorName CONSTANT)

public:
    enum class Stage { idle, checking, available, downloading, installing };
    Q_ENUM(Stage)

    struct Phase {
        Stage stage = Stage::idle;
        bool downloaded = false; // `available` only
        std::optional<double> fraction; // `downloading` only
        friend bool operator==(const Phase&, const Phase&) = default;

        static Phase idle() { return {}; }
        static Phase checking() { return { Stage::checking, false, std::nullopt }; }
        static Phase available(bool downloaded) { return { Stage::available, downloaded, std::nullopt }; }
        static Phase downloading(std::optional<double> fraction) { return { Stage::downloading, false, fraction }; }
        static Phase installing() { return { Stage::installing, false, std::nullopt }; }
    };

    // The identifier of the settings row that shows the update state.
    static constexpr QLatin1StringView anchor { "updates" };

    explicit Updates(QObject* parent = nullptr);
    ~Updates() override;

    [[nodiscard]] bool canCheck() const { return m_canCheck; }
    [[nodiscard]] bool automaticallyChecks() const { return m_automaticallyChecks; }
    [[nodiscard]] const Phase& phase() const { return m_phase; }
    [[nodiscard]] Stage stage() const { return m_phase.stage; }
    [[nodiscard]] bool downloaded() const { return m_phase.downloaded; }
    [[nodiscard]] double fractionOrNone() const { return m_phase.fraction.value_or(-1.0); }
    [[nodiscard]] bool waiting() const { return m_phase.stage == Stage::available; }
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString version() const { return m_version; }
    [[nodiscard]] bool revealing() const { return m_revealing; }
    void setRevealing(bool revealing);
    // A system install: the package manager brings its updates, and this
    // object never makes an updater.
    [[nodiscard]] bool byPackageManager() const { return m_byPackageManager; }
    // What the menu says in place of checking in a system install.
    static constexpr QLatin1StringView packageManagerNote { "Updates come through your package manager" };
    [[nodiscard]] static QString anchorName() { return anchor; }

    // A check the user asked for; only when `canCheck` and idle.
    Q_INVOKABLE void check();
    // Runs the deferred go-ahead, once.
    Q_INVOKABLE void update();
    // A background check unless automatic checks are off, the updater cannot
    // check, a flow runs, or (after a take) the last look is under an hour old.
    Q_INVOKABLE void look(bool afterTake);
    Q_INVOKABLE void setAutomaticChecks(bool on);

signals:
    void canCheckChanged();
    void automaticallyChecksChanged();
    void phaseChanged();
    void statusChanged();
    void versionChanged();
    void revealingChanged();

private:
    // UpdaterUserDriver
    void showUpdatePermissionRequest(std::function<void(platform::UpdatePermissionResponse)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const platform::UpdateItem& item, platform::UpdateStage stage,
        std::function<void(platform::UpdateChoice)> reply) override;
    void showUpdateNotFound(const platform::UpdaterError& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const platform::UpdaterError& error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override;
    void showDownloadDidReceiveData(quint64 length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showReadyToInstallAndRelaunch(std::function<void(platform::UpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;
    // UpdaterDelegate
    void willDownloadUpdate(const platform::UpdateItem& item, const QUrl& request) override;
    void didFinishUpdateCycle(platform::UpdateCheck check, const std::optional<platform::UpdaterError>& error) override;

    platform::Updater& updater();
    void setPhase(const Phase& phase);
    void setResult(const QString& result);
    void setVersion(const QString& version);
    void setCanCheck(bool value);
    void setAutomaticallyChecks(bool value);

    bool m_byPackageManager = false;
    bool m_canCheck = false;
    bool m_automaticallyChecks = true;
    Phase m_phase;
    bool m_revealing = false;
    QString m_result;
    QString m_version;
    std::unique_ptr<platform::Updater> m_updater;
    std::function<void()> m_proceed;
    quint64 m_expected = 0;
    quint64 m_received = 0;
    std::optional<std::chrono::nanoseconds> m_looked;
};

} // namespace veltrin
