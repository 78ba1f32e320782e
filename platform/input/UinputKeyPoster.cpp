/*
 * Makes a kernel keyboard through /dev/uinput and writes key events into it. The constructor does
 * all the set-up and leaves either an open descriptor or a failure text; paste() and pressReturn()
 * then go through post(), which waits for the device the first time and sends the chord with
 * send(). One mutex covers the descriptor, the wait and the whole chord, so chords from two
 * threads cannot mix. The second constructor takes a ready descriptor and replaceable functions,
 * and runs the same posting code without the kernel device.
 */
#include "platform/input/UinputKeyPoster.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace veltrin::platform {

namespace {

// The kernel drops events for key codes a uinput device did not declare, so a key added to a chord
// in paste() or pressReturn() must be added here too.
constexpr int keys[] { KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V, KEY_INSERT, KEY_ENTER };
constexpr std::chrono::milliseconds announcePoll { 10 };

input_event event(int type, int code, int value)
{
    input_event e {};
    e.type = quint16(type);
    e.code = quint16(code);
    e.value = value;
    return e;
}

} // namespace

UinputKeyPoster::UinputKeyPoster(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_failure = QStringLiteral("%1 cannot be opened for writing: %2")
                        .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // After the first refusal the && skips the remaining ioctls, so none of them overwrites the
    // errno that the failure text reports.
    bool made = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
    for (const int key : keys)
        made = made && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    uinput_setup setup {};
    setup.id.bustype = BUS_VIRTUAL;
    // The structure starts zeroed and the last byte is left alone, so the name stays terminated
    // even if it were cut.
    std::strncpy(setup.name, "Veltrin paste keyboard", UINPUT_MAX_NAME_SIZE - 1);
    made = made && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!made) {
        m_failure = QStringLiteral("The kernel refused a keyboard on %1: %2")
                        .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return;
    }
    // Taken once the device exists, because awaitDevice() counts its patience from here and not
    // from the first post.
    m_made = std::chrono::steady_clock::now();
    m_fd = fd;
    m_uinput = true;
    m_seams.write = &::write;
    // A kernel without UI_GET_SYSNAME names nothing to wait for: the first
    // post then waits the whole limit, once.
    char sysname[64] {};
    const QString name
        = ioctl(fd, UI_GET_SYSNAME(sizeof sysname - 1), sysname) >= 0 ? QString::fromLatin1(sysname) : QString();
    m_seams.announced = [name] { return !name.isEmpty() && isAnnounced(name, Places {}); };
}

UinputKeyPoster::UinputKeyPoster(int fd, Seams seams)
    : m_fd(fd)
    , m_seams(std::move(seams))
{
}

UinputKeyPoster::~UinputKeyPoster()
{
    if (m_fd >= 0) {
        // A descriptor handed in by the caller is only closed; the destroy request is meant for a
        // device this object created.
        if (m_uinput)
            ioctl(m_fd, UI_DEV_DESTROY);
        ::close(m_fd);
    }
}

bool UinputKeyPoster::canPost()
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

// Follows the device from name to node to udev record. For "input42" holding "event7" whose dev
// file reads "13:71", it wants /dev/input/event7 and /run/udev/data/c13:71 to exist. Without
// udev's folder the node alone is enough.
bool UinputKeyPoster::isAnnounced(const QString& sysname, const Places& places)
{
    const QString folder = places.sys + u'/' + sysname;
    const QStringList nodes = QDir(folder).entryList({ QStringLiteral("event*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    if (nodes.isEmpty())
        return false;
    const QString node = nodes.constFirst();
    QFile number(folder + u'/' + node + QStringLiteral("/dev"));
    if (!number.open(QIODevice::ReadOnly))
        return false;
    const QString majorMinor = QString::fromLatin1(number.readAll().trimmed());
    if (majorMinor.isEmpty() || !QFileInfo::exists(places.dev + u'/' + node))
        return false;
    // udev tells the compositor's libinput of a device once it has handled it.
    if (!QFileInfo(places.udev).isDir())
        return true;
    return QFileInfo::exists(places.udev + QStringLiteral("/c") + majorMinor);
}

void UinputKeyPoster::awaitDevice()
{
    // The flag is set before the wait, so a wait that ran out is not repeated by later posts.
    if (std::exchange(m_awaited, true) || !m_seams.announced)
        return;
    // Time since creation counts: with 1000 ms of patience, a first post 300 ms after creation
    // waits at most 700 ms, and one after 1200 ms does not sleep at all. The mutex is held
    // meanwhile, so canPost() and failure() on other threads wait too.
    const auto until = m_made + m_seams.patience;
    while (!m_seams.announced() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(announcePoll);
}

ssize_t UinputKeyPoster::send(int key, int value)
{
    const input_event events[] { event(EV_KEY, key, value), event(EV_SYN, SYN_REPORT, 0) };
    ssize_t written;
    do
        written = m_seams.write(m_fd, events, sizeof events);
    while (written < 0 && errno == EINTR);
    return written;
}

bool UinputKeyPoster::post(std::initializer_list<int> chord)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return false;
    awaitDevice();
    // One key event plus its report. Where input_event takes 24 bytes, whole is 48: a result of 24
    // means the key went down without its report, so it is noted for release and the presses stop.
    constexpr auto whole = ssize_t(2 * sizeof(input_event));
    std::vector<int> down; // the keys this chord pressed, in order
    bool sent = true;
    for (const int key : chord) {
        const ssize_t written = send(key, 1);
        if (written >= ssize_t(sizeof(input_event)))
            down.push_back(key); // even without its report: it is down now
        if (written != whole) {
            sent = false;
            break;
        }
    }
    // send() stands left of the && so that each release is written even after an earlier failure;
    // swapped, the first failure would leave the other keys down.
    for (auto key = down.rbegin(); key != down.rend(); ++key)
        sent = send(*key, 0) == whole && sent;
    return sent;
}

bool UinputKeyPoster::paste(Paste keys)
{
    switch (keys) {
    case Paste::controlV:
        return post({ KEY_LEFTCTRL, KEY_V });
    case Paste::controlShiftV:
        return post({ KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V });
    case Paste::shiftInsert:
        return post({ KEY_LEFTSHIFT, KEY_INSERT });
    }
    // Reached only by a value outside the enumerators; nothing is posted then.
    return false;
}

bool UinputKeyPoster::pressReturn()
{
    return post({ KEY_ENTER });
}

QString UinputKeyPoster::name() const
{
    return QStringLiteral("uinput keyboard");
}

QString UinputKeyPoster::failure()
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0 ? QString() : m_failure;
}

} // namespace veltrin::platform
