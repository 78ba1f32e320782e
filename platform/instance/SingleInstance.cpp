/*
 * Lets the first start of a user's session listen on a local socket while later starts pass it
 * their URLs. The constructor only works out the folder; start() checks that folder, takes the
 * lock, tries to connect, and listens when nothing answers. From then on accept() runs from the
 * event loop, cuts each connection's bytes into lines and feeds the callbacks. The sending and
 * receiving halves share one wire format: UTF-8 URLs, each ended by a newline.
 */
#include "platform/instance/SingleInstance.hpp"

#include "platform/core/Log.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

const Log log(QStringLiteral("instance"));
// Applies to each blocking step of a forwarding start separately: connecting, writing and
// disconnecting.
constexpr int connectMilliseconds = 1000;

// Whether the other end of a connected local socket runs as this user.
bool peerIsUs(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// Held while a start looks for a running instance and, finding none,
// listens: two starts at once would otherwise both find none, and the later
// would take the socket path from the earlier. The kernel drops the lock of a
// process that dies holding it.
class StartLock {
public:
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and the lock
    // with it. O_NOFOLLOW makes a symbolic link at the path fail to open.
    explicit StartLock(const QString& path)
        : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        // A signal can interrupt the blocking flock(), so EINTR retries. Any other error closes
        // the descriptor and sets it to -1, which ends the loop, makes isHeld() false and leaves
        // the destructor nothing to close.
        while (m_descriptor >= 0 && ::flock(m_descriptor, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_descriptor);
                m_descriptor = -1;
            }
        }
    }
    ~StartLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    [[nodiscard]] bool isHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

} // namespace

SingleInstance::SingleInstance(QString bundleID, std::function<void(const QUrl&)> received, QString runtimeDirectory)
    : m_received(std::move(received))
{
    if (runtimeDirectory.isEmpty())
        runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // "/run/user/1000" and "app.veltrin" give "/run/user/1000/app.veltrin". With no runtime
    // directory m_folder stays empty, which start() answers with `failed`.
    if (!runtimeDirectory.isEmpty())
        m_folder = runtimeDirectory + u'/' + bundleID;
}

// Defined here, where QLocalServer is a complete type, as the unique_ptr's deleter needs.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/instance");
}

bool SingleInstance::prepareFolder() const
{
    const QByteArray native = QFile::encodeName(m_folder);
    // An existing entry is no error yet; the checks below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    // lstat() does not follow links, so a symbolic link fails S_ISDIR even when it points to a
    // fitting folder. Mode 0755 fails the last test, since 0755 & 0077 is 055.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 0077) != 0)
        return false;
    return true;
}

SingleInstance::Role SingleInstance::start(const QStringList& urls)
{
    if (m_folder.isEmpty() || !prepareFolder()) {
        log.error(QStringLiteral("no private runtime folder for the instance socket"));
        return Role::failed;
    }
    const QString path = socketPath();
    // Lives until start() returns, so the lock covers both the connection attempt and listen(). A
    // start waiting here then finds the socket already listening.
    const StartLock lock(m_folder + QStringLiteral("/instance.lock"));
    if (!lock.isHeld()) {
        log.error(QStringLiteral("cannot lock the instance socket's folder"));
        return Role::failed;
    }

    QLocalSocket running;
    running.connectToServer(path);
    if (running.waitForConnected(connectMilliseconds)) {
        if (!peerIsUs(running)) {
            log.error(QStringLiteral("the instance socket belongs to another user"));
            return Role::failed;
        }
        // Without URLs the message stays empty, and the primary takes the connection's end without
        // a line as a request to come forward.
        QByteArray message;
        for (const QString& url : urls)
            message += url.toUtf8() + '\n';
        running.write(message);
        running.flush();
        running.waitForBytesWritten(connectMilliseconds);
        running.disconnectFromServer();
        if (running.state() != QLocalSocket::UnconnectedState)
            running.waitForDisconnected(connectMilliseconds);
        return Role::forwarded;
    }

    // Nobody answers: whatever file is there is left from a crash.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    // The access option takes effect only when set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        log.error(QStringLiteral("cannot listen on the instance socket: ") + m_server->errorString());
        m_server.reset();
        return Role::failed;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::primary;
}

void SingleInstance::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsUs(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        struct Connection {
            QByteArray buffer;
            bool sentLine = false; // any line at all: such a start came for its URLs
            bool refused = false;
        };
        // Shared by both handlers below, which outlive this call.
        auto connection = std::make_shared<Connection>();
        const auto read = [this, socket, connection] {
            connection->buffer.append(socket->readAll());
            // Checked before lines are cut out, so a buffer over the limit delivers none of its
            // lines. `refused` is set before abort(), because abort() can run the disconnected
            // handler at once.
            if (connection->buffer.size() > messageLimit) {
                connection->refused = true;
                socket->abort();
                return;
            }
            qsizetype end;
            // A line split across two reads stays in the buffer until its newline arrives.
            while ((end = connection->buffer.indexOf('\n')) >= 0) {
                connection->sentLine = true;
                const QUrl url(QString::fromUtf8(connection->buffer.left(end)), QUrl::StrictMode);
                connection->buffer.remove(0, end + 1);
                // A relative reference such as "foo" is a valid QUrl, so the scheme is checked
                // too.
                if (url.isValid() && !url.scheme().isEmpty())
                    m_received(url);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, connection] {
            if (!connection->sentLine && !connection->refused && connection->buffer.isEmpty() && m_reopened)
                m_reopened();
            socket->deleteLater();
        });
        // Bytes that came before readyRead was connected may not be signalled again. This runs
        // after both connects, so that an abort() inside it still reaches the handler that deletes
        // the socket.
        read();
    }
}

} // namespace veltrin::platform
