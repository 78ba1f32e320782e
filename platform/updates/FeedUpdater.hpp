#pragma once
// The updater that reads the feed named by the host bundle's Info key
// "VeltrinUpdateFeedURL" and trusts only downloads signed with the Ed25519
// key in "VeltrinUpdatePublicKey".
//
// Contract
// - Main thread only (network replies, the unpacking process and every call
//   to the driver and the delegate happen there).
// - A cycle: fetch the feed, pick the newest item above the host bundle's
//   CFBundleShortVersionString, offer it (showUpdateFound); on install,
//   download into a private folder next to the application bundle, refuse it
//   unless its size is the announced length and its signature verifies, only
//   then unpack it (a .tar.gz holding a bundle of the same name and
//   identifier whose own CFBundleShortVersionString is newer than the host
//   bundle's), and on the user's go-ahead exchange it with the application
//   bundle in one atomic step, start the new copy (by the program its own
//   Info.plist names) once this process has ended and call `terminate`; when
//   the new copy cannot be started, this one is not terminated. Every failure is reported as an updater error and
//   leaves the installed bundle untouched; the private folder is removed.
// - A feed request or download that exchanges no data for `stall` (a minute
//   unless given) is given up as a failure, so a connection that went silent
//   never holds the cycle, and with it every later check, for the rest of the run.
// - States of a cycle (one at a time; none between cycles, when
//   `canCheckForUpdates` is true):
//     fetching    --feedArrived-->  offered (showUpdateFound) | none (not found, error)
//     offered     --download-->     downloading | none (dismissed, unsigned)
//     downloading --downloaded-->   unpacking (size and signature good) | none
//     unpacking   --unpacked-->     ready (showReadyToInstallAndRelaunch) | none
//     ready       --install-->      none (installed and relaunching) | none (dismissed, error)
//   Every way back to none goes through `finish`, which calls the delegate's
//   didFinishUpdateCycle once per cycle.
// - Automatic checks are stored in the standard defaults under
//   "automaticallyChecksForUpdates"; until the user answered the permission
//   request (asked once, at start) they are off. The updater runs no schedule
//   of its own: its owner decides when to check in the background.

#include "platform/updates/Updater.hpp"

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace veltrin::platform {

class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    FeedUpdater(Bundle host, Bundle application, UpdaterUserDriver& driver, UpdaterDelegate& delegate,
        std::function<void()> terminate, std::chrono::milliseconds stall = std::chrono::minutes(1));
    ~FeedUpdater() override;

    [[nodiscard]] bool canCheckForUpdates() const override;
    [[nodiscard]] bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    [[nodiscard]] std::optional<UpdaterError> start() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

private:
    struct Cycle;

    void begin(UpdateCheck check);
    void feedArrived();
    void offer();
    void download();
    void downloaded();
    void unpack();
    void unpacked(int exitCode);
    void install();
    void fail(UpdaterError error);
    void dismiss();
    void finish(const std::optional<UpdaterError>& error);
    void setCanCheck(bool value);
    [[nodiscard]] bool invariantsHold() const;

    Bundle m_host;
    Bundle m_application;
    UpdaterUserDriver& m_driver;
    UpdaterDelegate& m_delegate;
    std::function<void()> m_terminate;
    QNetworkAccessManager* m_network;
    QUrl m_feed;
    QByteArray m_publicKey;
    bool m_started = false;
    bool m_canCheck = false;
    std::unique_ptr<Cycle> m_cycle;
};

} // namespace veltrin::platform
