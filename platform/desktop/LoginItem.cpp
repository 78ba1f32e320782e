/*
 * Keeps the autostart entry that starts this program at login. Reading goes through a queue to a
 * worker, while writing and removing happen directly in the caller's thread. Both sides judge the
 * file by its content through starts(), so an entry under our name that runs something else is
 * neither reported as on nor removed.
 */
#include "platform/desktop/LoginItem.hpp"

#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/desktop/DesktopEntry.hpp"
#include "platform/desktop/DesktopRegistration.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace veltrin::platform {

namespace {

// A file that cannot be opened gives empty bytes, just as an empty file does.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A value of the string type, by the escapes of desktop entries.
QString escaped(QString value)
{
    // Backslashes go first: replaced later, they would also double the ones that the other escapes
    // add, and a newline would end up as \\n.
    return value.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\t', QStringLiteral("\\t"))
        .replace(u'\r', QStringLiteral("\\r"));
}

} // namespace

XdgLoginItem::XdgLoginItem(QString bundleIdentifier, QString name, QString program, QString folder)
    : m_bundleIdentifier(std::move(bundleIdentifier))
    , m_name(std::move(name))
    , m_program(std::move(program))
    , m_folder(std::move(folder))
    , m_reads(QStringLiteral("login-item"))
{
}

QString XdgLoginItem::file() const
{
    return m_folder + QStringLiteral("/autostart/") + m_bundleIdentifier + QStringLiteral(".desktop");
}

// Exec takes two layers, the command line from command() and then the string escapes. TryExec
// holds a bare path and takes only the second.
QByteArray XdgLoginItem::entry() const
{
    // TryExec: once the program is gone (its package removed, its folder
    // deleted), sessions skip the entry in place of failing to start it.
    return (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escaped(m_name) + QStringLiteral("\nExec=")
        + escaped(DesktopRegistration::command(m_program)) + QStringLiteral("\nTryExec=") + escaped(m_program)
        + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n"))
        .toUtf8();
}

bool XdgLoginItem::starts(const QByteArray& entry, const QString& program)
{
    if (!DesktopEntry::parse(entry))
        return false;
    const std::optional<QString> exec = DesktopRegistration::execOf(entry);
    return exec && DesktopRegistration::program(*exec) == program;
}

bool XdgLoginItem::enables(const QByteArray& entry, const QString& program)
{
    const std::optional<DesktopEntry> parsed = DesktopEntry::parse(entry);
    if (!parsed || !starts(entry, program))
        return false;
    // Only the exact texts "true" and "false" switch the entry off.
    return parsed->value(QStringLiteral("Hidden")) != QStringLiteral("true")
        && parsed->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

QCoro::Task<bool> XdgLoginItem::isOn()
{
    // The path and the program are copied into the task, so the worker touches no members.
    auto read = [path = file(), program = m_program] { return enables(readAll(path), program); };
    co_return co_await runOn(m_reads, std::move(read));
}

bool XdgLoginItem::setOn(bool on)
{
    const QString path = file();
    if (!on) {
        if (!QFile::exists(path))
            return true;
        if (!starts(readAll(path), m_program))
            return true; // another program's entry: ours is off, and theirs stays
        return QFile::remove(path);
    }
    if (!QDir().mkpath(m_folder + QStringLiteral("/autostart")))
        return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: after a failed write commit() returns false and leaves the
    // old file in place.
    out.write(entry());
    return out.commit();
}

} // namespace veltrin::platform
