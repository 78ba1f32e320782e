/*
 * Answers whether the desktop lets the application use the camera, the microphone and
 * accessibility, by probing device nodes, sound server sockets, the X server and D-Bus. No answer
 * is stored, so each question probes again and a change shows at the next call. When something is
 * refused, the class can open a matching settings program, recognise such a program by its process
 * id, and bring the application's windows back to the front.
 */
#include "platform/permissions/DesktopPermissionSystem.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/permissions/SettingsPrograms.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Launcher.hpp"
#include "platform/windows/WindowSystem.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QWindow>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace veltrin::platform {

namespace {

// What the device nodes of one kind say: none there, some there but none
// usable (a refusal), or one usable.
enum class Devices { none, refused, usable };

// Opens without blocking on a busy device. A node that opens but is not of
// the kind (`usable` false) counts as no device.
Devices scan(const QString& folder, const QString& pattern, const std::function<bool(int)>& usable = {})
{
    const QDir dir(folder);
    // A missing folder or no match leaves this at none. One usable node ends the search, while a
    // refusal is kept past later nodes of another kind: a refused video0 followed by a video1 that
    // cannot capture still gives refused.
    Devices found = Devices::none;
    // Device nodes are not regular files, and QDir lists them only with the System flag.
    for (const QString& name : dir.entryList({ pattern }, QDir::System | QDir::Files)) {
        const int fd = ::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Any failure to open counts as a refusal, whatever errno says.
        if (fd < 0) {
            found = Devices::refused;
            continue;
        }
        // Without a test function, opening the node is enough.
        const bool ok = !usable || usable(fd);
        ::close(fd);
        if (ok)
            return Devices::usable;
    }
    return found;
}

bool capturesVideo(int fd)
{
    v4l2_capability capability {};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0)
        return false;
    // `capabilities` covers the whole device, which may have several nodes, and `device_caps`
    // covers just the one opened. Using the first where the second is given would count a camera's
    // metadata node as a capturing one.
    const quint32 caps
        = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

bool hasSoundServer()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return false;
    // Looks only for the socket's path and does not connect.
    return QFile::exists(runtime + QStringLiteral("/pipewire-0"))
        || QFile::exists(runtime + QStringLiteral("/pulse/native"));
}

bool accessibilityBusAnswers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Blocks the caller for up to two seconds if the bus does not answer.
    const QDBusReply<QString> address = bus.call(call, QDBus::Block, 2000);
    return address.isValid() && !address.value().isEmpty();
}

} // namespace

DesktopPermissionSystem::DesktopPermissionSystem(KeysReach keysReach, QString devices)
    : m_keysReach(std::move(keysReach))
    , m_devices(std::move(devices))
{
}

bool DesktopPermissionSystem::isGranted(Permission permission)
{
    switch (permission) {
    case Permission::camera:
        // Only a refusal counts as not granted. With no camera attached the answer is true, since
        // nothing is being withheld.
        return scan(m_devices, QStringLiteral("video*"), capturesVideo) != Devices::refused;
    case Permission::microphone:
        // With a sound server the nodes are not scanned. Otherwise the pattern takes ALSA capture
        // nodes such as pcmC0D0c and leaves out playback nodes, which end in p.
        return hasSoundServer()
            || scan(m_devices + QStringLiteral("/snd"), QStringLiteral("pcmC*D*c")) != Devices::refused;
    case Permission::accessibility:
        // m_keysReach, when set, replaces the XTEST check, and an empty optional from it means
        // that keys get through. The bus is asked last, so its wait is spared when keys already
        // fail.
        return (m_keysReach ? !m_keysReach().has_value() : WindowSystem::shared().hasExtension("XTEST"))
            && accessibilityBusAnswers();
    }
    return false;
}

QString DesktopPermissionSystem::desktopRefusal(Permission permission)
{
    if (permission != Permission::accessibility || !m_keysReach)
        return {};
    // An empty string means that there is no refusal to report.
    return m_keysReach().value_or(QString());
}

void DesktopPermissionSystem::open(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

bool DesktopPermissionSystem::isSettingsApplication(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    // The kernel keeps at most 15 characters of the name.
    const QString name = QString::fromUtf8(comm.readAll().trimmed().left(15));
    for (const QString& program : settingsPrograms::programs()) {
        // Both sides are cut to the same length, so gnome-control-center matches as
        // gnome-control-c. Names that agree in their first 15 characters cannot be told apart.
        if (program.left(15) == name)
            return true;
    }
    return false;
}

bool DesktopPermissionSystem::openSettings(Permission permission)
{
    // findExecutable returns an empty string for a program that is not installed, which lets the
    // choice depend on what is there.
    const auto start = settingsPrograms::choose(permission, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!start)
        return false;
    try {
        Launcher::shared().startDetached(start->program, start->arguments);
    } catch (const FileError&) {
        return false;
    }
    return true;
}

void DesktopPermissionSystem::activateApplication()
{
    // Windows may be touched only on the GUI thread, so the work is queued and this call can
    // return before any window is raised.
    MainQueue::async([] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // Hidden windows stay hidden, and windows that refuse focus are not asked to take it.
            if (!window->isVisible() || (window->flags() & Qt::WindowDoesNotAcceptFocus))
                continue;
            window->raise();
            window->requestActivate();
        }
    });
}

} // namespace veltrin::platform
