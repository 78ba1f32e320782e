/*
 * Carries signals out of the handler into the Qt event loop through a pipe. The handler writes the
 * signal's number as one byte, the notifier wakes readPipe(), and that calls the callback for each
 * byte, where ordinary code may run. The handler finds the pipe through one global, so only one
 * object may exist at a time.
 */
#include "platform/system/EndSignals.hpp"

#include "platform/core/Log.hpp"
#include "platform/system/Descriptor.hpp"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace veltrin::platform {

namespace {

const Log log(QStringLiteral("signals"));

// The writing end of the pipe of the one object, for the handler; -1 without one.
std::atomic<int> writing { -1 };
// A signal handler may use an atomic only if it takes no lock; the interrupted thread could be
// holding it.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void heard(int signal)
{
    // The handler can run between a failed call and the code reading its errno, and write() may
    // change it.
    const int saved = errno;
    const int fd = writing.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // Full (non-blocking) or interrupted: the signal asks what is asked already.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct EndSignals::Handlers {
    Descriptor read;
    Descriptor write;
    // Both arrays run parallel to `handled`; an entry of `previous` counts only where `installed`
    // is true.
    std::array<struct sigaction, std::size(EndSignals::handled)> previous {};
    std::array<bool, std::size(EndSignals::handled)> installed {};
};

EndSignals::EndSignals(std::function<void(int signal)> received, QObject* parent)
    : QObject(parent)
    , m_received(std::move(received))
    , m_handlers(std::make_unique<Handlers>())
{
    Q_ASSERT(writing.load() < 0);
    int ends[2];
    // Non-blocking matters at both ends: the handler must not hang on a full pipe, and readPipe()
    // stops when the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        log.error(QStringLiteral("No pipe for the end signals (%1): they end the program at once")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_handlers->read = Descriptor(ends[0]);
    m_handlers->write = Descriptor(ends[1]);
    m_notifier = new QSocketNotifier(m_handlers->read.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
    // Set before the handlers go in, so that the first signal already finds the pipe.
    writing.store(m_handlers->write.get());

    struct sigaction action { };
    action.sa_handler = &heard;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        m_handlers->installed[i] = ::sigaction(handled[i], &action, &m_handlers->previous[i]) == 0;
        if (!m_handlers->installed[i])
            log.error(QStringLiteral("Signal %1 keeps its handling (%2)")
                          .arg(handled[i])
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}

EndSignals::~EndSignals()
{
    // The old handling comes back first, then the global is cleared, and the descriptors close
    // last, with m_handlers.
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        if (m_handlers->installed[i])
            ::sigaction(handled[i], &m_handlers->previous[i], nullptr);
    }
    // Without a pipe this object never set the global, so it leaves it alone.
    if (m_handlers->write.get() >= 0)
        writing.store(-1);
}

void EndSignals::readPipe()
{
    std::array<unsigned char, 64> bytes {};
    // Reads until the pipe is empty: 70 waiting bytes come as 64, then 6, then EAGAIN ends the
    // loop.
    for (;;) {
        const ssize_t count = ::read(m_handlers->read.get(), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            m_received(bytes[std::size_t(i)]);
    }
}

} // namespace veltrin::platform
