#pragma once
// One running instance per user: the first start listens on a local socket,
// a later start hands its URL arguments (the browser's "veltrin:" callbacks)
// to it and exits.
//
// Contract
// - The socket is "instance" in the folder "<bundle identifier>" of
//   $XDG_RUNTIME_DIR (made 0700; an existing folder that is not the user's
//   own, or open to others, is refused). Both ends check the other's uid with
//   SO_PEERCRED: a connection from or to another user is dropped.
// - start() (main thread, before the event loop runs the application)
//   answers `forwarded` when a running instance took the URLs - the caller
//   then exits - `primary` when this process now listens, and `failed` when it
//   could do neither (no runtime folder, unsafe folder); a failed instance
//   runs on alone.
// - The primary hands each forwarded URL to the callback on the main thread,
//   in the order sent. A message is one URL per line, UTF-8; a connection may
//   send at most 64 KiB, lines that are no valid URL are dropped.
// - A later start without URLs asks the primary to come forward: once such a
//   connection has ended having sent no URL, the primary calls `reopened`.
// - A stale socket file left by a crashed instance is replaced. Starts are
//   serialised by a lock on "instance.lock" in the same folder, so of two
//   starts at once only one listens and the other forwards to it.

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QLocalServer;

namespace veltrin::platform {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, forwarded, failed };

    // `runtimeDirectory` empty: $XDG_RUNTIME_DIR.
    SingleInstance(QString bundleID, std::function<void(const QUrl&)> received, QString runtimeDirectory = {});
    ~SingleInstance() override;

    Role start(const QStringList& urls);
    // Called on the main thread for each later start that brought no URL.
    void setReopened(std::function<void()> reopened) { m_reopened = std::move(reopened); }

    [[nodiscard]] QString socketPath() const;

    static constexpr qsizetype messageLimit = 64 * 1024;

private:
    void accept();
    [[nodiscard]] bool prepareFolder() const;

    QString m_folder;
    std::function<void(const QUrl&)> m_received;
    std::function<void()> m_reopened;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace veltrin::platform
