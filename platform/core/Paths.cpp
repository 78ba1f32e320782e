/*
 * Works out the application's base folders, from the XDG variables or below an override root, and
 * sets up a private temporary folder. The root and the temporary folder are process-wide state
 * under one mutex, and changing the root forgets the folder chosen for the old one. The three base
 * folders are only computed, not created.
 */
#include "platform/core/Paths.hpp"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

QMutex mutex;
QString overriddenRoot; // guarded by mutex
QString temporaryFolder; // guarded by mutex; made once per root

// Locks the mutex itself, so it must not be called with the mutex held; privateTemporary() reads
// overriddenRoot directly for that reason.
QString root()
{
    QMutexLocker lock(&mutex);
    return overriddenRoot;
}

QString xdg(const char* variable, const QString& fallbackBelowHome)
{
    const QByteArray value = qgetenv(variable);
    // The XDG rules ignore relative paths in these variables.
    if (!value.isEmpty() && value.startsWith('/'))
        return QDir::cleanPath(QString::fromLocal8Bit(value));
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

// A folder of ours with mode 0700, or false when the path is taken by something
// we must not trust (another owner, a symbolic link, wider permissions).
bool ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing path is no failure here, as an earlier run may have made it; the checks below
    // decide whether it is usable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR below.
    if (::lstat(native.constData(), &info) != 0)
        return false;
    // Any group or other bit rejects the folder: 0750 & 0077 leaves 0050, while 0700 leaves 0.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

} // namespace

QString Paths::applicationSupport()
{
    const QString r = root();
    return r.isEmpty() ? xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) : r + QStringLiteral("/data");
}

QString Paths::caches()
{
    const QString r = root();
    return r.isEmpty() ? xdg("XDG_CACHE_HOME", QStringLiteral(".cache")) : r + QStringLiteral("/cache");
}

QString Paths::configuration()
{
    const QString r = root();
    return r.isEmpty() ? xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) : r + QStringLiteral("/config");
}

QString Paths::privateTemporary()
{
    QMutexLocker lock(&mutex);
    if (!temporaryFolder.isEmpty())
        return temporaryFolder;

    QString candidate;
    if (!overriddenRoot.isEmpty()) {
        // ensurePrivateFolder() makes only the last level, so the root has to exist first.
        QDir().mkpath(overriddenRoot);
        candidate = overriddenRoot + QStringLiteral("/tmp");
    } else {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && runtime.startsWith('/'))
            candidate = QString::fromLocal8Bit(runtime) + QStringLiteral("/veltrin");
    }
    if (!candidate.isEmpty() && ensurePrivateFolder(candidate)) {
        temporaryFolder = candidate;
        return temporaryFolder;
    }
    // No runtime folder: a fresh folder of our own in the shared temporary directory.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/veltrin-XXXXXX"));
    // mkdtemp fills in the X's inside the buffer, so the name is decoded only afterwards. On
    // failure the result stays empty, and the next call tries again.
    if (::mkdtemp(pattern.data()) != nullptr)
        temporaryFolder = QFile::decodeName(pattern);
    return temporaryFolder;
}

void Paths::overrideRoot(const QString& newRoot)
{
    QMutexLocker lock(&mutex);
    overriddenRoot = newRoot.isEmpty() ? QString() : QDir::cleanPath(newRoot);
    // Only the remembered path is dropped, the folder stays on disk; the next privateTemporary()
    // chooses again.
    temporaryFolder.clear();
}

bool Paths::isSingleComponent(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

std::optional<QString> Paths::child(const QString& folder, const QString& name)
{
    if (!isSingleComponent(name))
        return std::nullopt;
    // "/a/b/" and "c" give "/a/b/c", whether or not it exists; "c/d" or ".." has already returned
    // nothing.
    return QDir::cleanPath(folder) + QLatin1Char('/') + name;
}

} // namespace veltrin::platform
