#include "platform/system/ProcRunningApplications.hpp"

#include "platform/core/Bundle.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

QString procPath(qint64 pid, const char* entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(entry));
}

struct ProcessState {
    char state; // R, S, D, Z, ...
    quint64 startTime;
};

// /proc/<pid>/stat: "pid (comm) state ppid ..."; the command may hold blanks
// and parentheses, so fields are counted from the last ")". The start time is
// field 22.
std::optional<ProcessState> stateOf(qint64 pid)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    constexpr qsizetype startTimeAfterState = 19; // field 22 counted from field 3
    if (fields.size() <= startTimeAfterState || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[startTimeAfterState].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessState { fields[0][0], start };
}

// The real user id from /proc/<pid>/status ("Uid:\treal\teffective...").
std::optional<uid_t> realUserOf(qint64 pid)
{
    QFile file(procPath(pid, "status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint id = ids.value(0).toUInt(&ok);
        return ok ? std::optional<uid_t>(id) : std::nullopt;
    }
    return std::nullopt;
}

QString executableOf(qint64 pid)
{
    const QByteArray link = QFile::encodeName(procPath(pid, "exe"));
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target)
        return {};
    return QFile::decodeName(QByteArray(target, length));
}

// The nearest "<name>.app" folder holding `executable` in its Contents.
QString bundleOf(QString executable)
{
    // The kernel marks an executable that was replaced or removed; the bundle
    // folder it ran from is still the one to judge by.
    const QString deleted = QStringLiteral(" (deleted)");
    if (executable.endsWith(deleted))
        executable.chop(deleted.size());
    QString folder = QFileInfo(executable).path();
    while (folder.size() > 1) {
        const QString parent = QFileInfo(folder).path();
        if (QFileInfo(folder).fileName() == QStringLiteral("Contents") && parent.endsWith(QStringLiteral(".app")))
            return parent;
        folder = parent;
    }
    return {};
}

} // namespace

QList<RunningApplication> ProcRunningApplications::withBundleIdentifier(const QString& identifier) const
{
    QList<RunningApplication> found;
    if (identifier.isEmpty())
        return found;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == ::getpid() || realUserOf(pid) != me)
            continue;
        const QString bundle = bundleOf(executableOf(pid));
        if (bundle.isEmpty() || Bundle::at(bundle).identifier() != identifier)
            continue;
        const auto state = stateOf(pid);
        if (state && state->state != 'Z')
            found.append({ pid, state->startTime });
    }
    return found;
}

void ProcRunningApplications::terminate(const RunningApplication& application)
{
    // Only the process we listed: its id may belong to another by now.
    const auto state = stateOf(application.pid);
    if (state && state->startTime == application.startTime)
        ::kill(static_cast<pid_t>(application.pid), SIGTERM);
}

bool ProcRunningApplications::isTerminated(const RunningApplication& application) const
{
    const auto state = stateOf(application.pid);
    return !state || state->startTime != application.startTime || state->state == 'Z';
}

} // namespace veltrin::platform
