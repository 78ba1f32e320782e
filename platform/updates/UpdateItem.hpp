#pragma once
// What the update framework tells its user driver and delegate about: one
// update from the feed, how far it has come, the user's replies and the
// errors it reports. Plain values, safe to copy between threads.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltrin::platform {

struct UpdateItem {
    // The dotted version the feed orders by ("1.4.2") and the text shown.
    QString version;
    QString displayVersion;
    // An information-only item announces a version without a download; the
    // user is sent to `infoURL`.
    bool informationOnly = false;
    QUrl infoURL;
    QUrl downloadURL;
    quint64 length = 0;
    // The 64-byte Ed25519 signature of the download; empty when the feed
    // carries none (such an update is refused before anything is installed).
    QByteArray signature;
};

enum class UpdateStage { notDownloaded, downloaded };

enum class UpdateChoice { install, dismiss };

struct UpdatePermissionResponse {
    bool automaticUpdateChecks = false;
    bool sendSystemProfile = false;
};

// The kind of check an update cycle ran.
enum class UpdateCheck { userInitiated, background };

struct UpdaterError {
    // Why no update was found, for a no-update-found report.
    enum Reason : int {
        onLatestVersion = 1,
        onNewerThanLatestVersion = 2,
    };

    // A sentence for the log; never shown as it is.
    QString message;
    std::optional<int> reason;
    // The download carried no signature, or one that does not verify against
    // the bundle's public key; nothing of it was unpacked.
    bool untrusted = false;
};

} // namespace veltrin::platform
