#include "platform/input/UinputKeyPoster.hpp"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace veltrin::platform {

namespace {

constexpr int keys[] { KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V, KEY_INSERT, KEY_ENTER };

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
    bool made = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
    for (const int key : keys)
        made = made && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    uinput_setup setup {};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, "Veltrin paste keyboard", UINPUT_MAX_NAME_SIZE - 1);
    made = made && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!made) {
        m_failure = QStringLiteral("The kernel refused a keyboard on %1: %2")
                        .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return;
    }
    m_fd = fd;
}

UinputKeyPoster::~UinputKeyPoster()
{
    if (m_fd >= 0) {
        ioctl(m_fd, UI_DEV_DESTROY);
        ::close(m_fd);
    }
}

bool UinputKeyPoster::canPost()
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

bool UinputKeyPoster::post(std::initializer_list<int> chord)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return false;
    std::vector<input_event> events;
    for (const int key : chord) {
        events.push_back(event(EV_KEY, key, 1));
        events.push_back(event(EV_SYN, SYN_REPORT, 0));
    }
    for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
        events.push_back(event(EV_KEY, *key, 0));
        events.push_back(event(EV_SYN, SYN_REPORT, 0));
    }
    const auto size = events.size() * sizeof(input_event);
    ssize_t written;
    do
        written = ::write(m_fd, events.data(), size);
    while (written < 0 && errno == EINTR);
    return written == ssize_t(size);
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
