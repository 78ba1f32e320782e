#include "platform/clipboard/DataControlClipboard.hpp"

#include "platform/wayland/WaylandConnection.hpp"
#include "platform/wayland/WaylandOffer.hpp"
#include "platform/wayland/ext-data-control-v1-client.h"
#include "platform/wayland/wlr-data-control-unstable-v1-client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrin::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Selection = DataControlClipboard::Selection;

std::size_t slot(Selection selection)
{
    return selection == Selection::primary ? 1 : 0;
}

// The generated code of one data control protocol under common names: the two
// protocols have the same requests and events in the same order.
#define VELTRIN_DATA_CONTROL_PROTOCOL(Name, prefix, newest, primaryFrom)                                               \
    struct Name {                                                                                                      \
        using Manager = prefix##_manager_v1;                                                                           \
        using Device = prefix##_device_v1;                                                                             \
        using Source = prefix##_source_v1;                                                                             \
        using Offer = prefix##_offer_v1;                                                                               \
        using DeviceListener = prefix##_device_v1_listener;                                                            \
        using SourceListener = prefix##_source_v1_listener;                                                            \
        using OfferListener = prefix##_offer_v1_listener;                                                              \
        static constexpr const wl_interface* manager = &prefix##_manager_v1_interface;                                 \
        static constexpr uint32_t version = newest;                                                                    \
        static constexpr uint32_t primarySince = primaryFrom;                                                          \
        static constexpr auto getDevice = prefix##_manager_v1_get_data_device;                                         \
        static constexpr auto createSource = prefix##_manager_v1_create_data_source;                                   \
        static constexpr auto destroyManager = prefix##_manager_v1_destroy;                                            \
        static constexpr auto addDeviceListener = prefix##_device_v1_add_listener;                                     \
        static constexpr auto setSelection = prefix##_device_v1_set_selection;                                         \
        static constexpr auto setPrimarySelection = prefix##_device_v1_set_primary_selection;                          \
        static constexpr auto destroyDevice = prefix##_device_v1_destroy;                                              \
        static constexpr auto addSourceListener = prefix##_source_v1_add_listener;                                     \
        static constexpr auto offer = prefix##_source_v1_offer;                                                        \
        static constexpr auto destroySource = prefix##_source_v1_destroy;                                              \
        static constexpr auto addOfferListener = prefix##_offer_v1_add_listener;                                       \
        static constexpr auto receive = prefix##_offer_v1_receive;                                                     \
        static constexpr auto destroyOffer = prefix##_offer_v1_destroy;                                                \
    };

VELTRIN_DATA_CONTROL_PROTOCOL(
    ExtDataControl, ext_data_control, 1, EXT_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION)
VELTRIN_DATA_CONTROL_PROTOCOL(
    WlrDataControl, zwlr_data_control, 2, ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION)

#undef VELTRIN_DATA_CONTROL_PROTOCOL

} // namespace

class DataControlClipboard::Connection {
public:
    explicit Connection(QByteArray display)
        : m_display(std::move(display))
    {
    }

    ~Connection() { close(); }

    // Runs `work` on the connection's thread, then a round trip; answers the
    // change count of `which` after it, none when the selection cannot be
    // worked, the compositor did not answer or it finished the device.
    std::optional<qint64> settled(Selection which, std::function<void()> work)
    {
        std::shared_ptr<Waiter> waiter;
        {
            std::lock_guard opening(m_opening);
            std::unique_lock lock(m_mutex);
            if (!unusable(lock, which).isEmpty())
                return std::nullopt;
            waiter = roundTrip(which, std::move(work));
        }
        return awaited(waiter);
    }

    std::optional<ClipboardContents> read(Selection which, const std::function<bool()>& stop)
    {
        // The selection as of this call, not as of the last event handled.
        if (!settled(which, {}))
            return std::nullopt;
        std::optional<Offer> offer;
        std::uint64_t opened = 0;
        {
            std::lock_guard lock(m_mutex);
            offer = m_current[slot(which)];
            opened = m_opened;
        }
        ClipboardContents contents;
        if (!offer)
            return contents;
        for (const QByteArray& type : offer->types) {
            if (stop())
                return std::nullopt;
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                continue;
            const int writeEnd = ends[1];
            {
                std::lock_guard lock(m_mutex);
                if (m_lost || m_opened != opened) {
                    ::close(ends[0]);
                    ::close(writeEnd);
                    return std::nullopt; // the seat went with its selection
                }
                const auto& current = m_current[slot(which)];
                if (!current || current->proxy != offer->proxy) {
                    ::close(ends[0]);
                    ::close(writeEnd);
                    break; // the selection changed meanwhile: what was read stands
                }
                m_tasks.push_back([this, which, proxy = offer->proxy, type, writeEnd] {
                    const auto& now = m_current[slot(which)];
                    if (now && now->proxy == proxy && m_protocol)
                        m_protocol->receive(proxy, type.constData(), writeEnd);
                    ::close(writeEnd);
                });
            }
            wake();
            const auto data = drain(ends[0], stop);
            ::close(ends[0]);
            if (data.stopped)
                return std::nullopt;
            if (data.complete)
                contents.append({ type, data.bytes });
        }
        // An owner that gave none of its types: nothing tells what it holds.
        if (contents.isEmpty() && !offer->types.isEmpty())
            return std::nullopt;
        // A device finished before the compositor handled our last receive
        // is told before the answer to a round trip made after it: what came
        // through the pipes since may be the ends the compositor closed for
        // an owner gone with its seat, not the owner's data.
        std::shared_ptr<Waiter> waiter;
        {
            std::lock_guard lock(m_mutex);
            if (m_lost || m_opened != opened)
                return std::nullopt;
            waiter = roundTrip(which, {});
        }
        if (!awaited(waiter))
            return std::nullopt;
        return contents;
    }

    std::optional<qint64> write(Selection which, const ClipboardContents& contents)
    {
        // The selection's change count just before the request; none when
        // there was no device to make it on.
        auto before = std::make_shared<std::optional<qint64>>();
        const auto change = settled(which, [this, which, contents, before] {
            if (!m_protocol)
                return;
            {
                std::lock_guard lock(m_mutex);
                *before = m_change[slot(which)];
            }
            m_protocol->set(which, contents);
        });
        if (!change || !*before)
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        const bool told = *change > **before || (contents.isEmpty() && !m_current[slot(which)]);
        if (!told)
            return std::nullopt;
        return change;
    }

    [[nodiscard]] const QByteArray& display() const { return m_display; }

    QString failure(Selection which)
    {
        std::lock_guard opening(m_opening);
        std::unique_lock lock(m_mutex);
        return unusable(lock, which);
    }

    // The global of the protocol spoken; empty while the connection is not open.
    QString protocolGlobal()
    {
        std::lock_guard lock(m_mutex);
        return m_protocol && !m_lost ? QString::fromLatin1(m_protocol->global()) : QString();
    }

private:
    struct Offer {
        wl_proxy* proxy = nullptr;
        QList<QByteArray> types; // in the order the owner offered them
    };
    struct Waiter {
        Connection* connection = nullptr;
        Selection selection = Selection::clipboard;
        bool done = false; // guarded by the connection's mutex
        std::optional<qint64> change; // none: the connection was lost, or the device finished
    };
    struct Drained {
        QByteArray bytes;
        bool complete = false; // the writer closed its end
        bool stopped = false;
    };
    // A paste being answered: `data` goes into `fd` as fast as its reader takes it.
    struct Send {
        int fd = -1;
        QByteArray data;
        qsizetype done = 0; // bytes written
        Clock::time_point progress; // of the last write that moved
        short ready = 0; // what the last poll said of `fd`
        bool dropped = false;
    };

    // The requests of the protocol bound, over the objects it made; on the
    // connection's thread (or with it stopped).
    class Protocol {
    public:
        virtual ~Protocol() = default;
        [[nodiscard]] virtual const char* global() const = 0;
        [[nodiscard]] virtual bool primary() const = 0;
        virtual void receive(wl_proxy* offer, const char* type, int fd) = 0;
        virtual void set(Selection which, const ClipboardContents& contents) = 0;
        virtual void forget(wl_proxy* offer) = 0;
    };
    template <class P> class Spoken;

    // Queues `work` and a round trip after it on the connection's thread.
    // With m_mutex held and the connection open.
    std::shared_ptr<Waiter> roundTrip(Selection which, std::function<void()> work)
    {
        auto waiter = std::make_shared<Waiter>();
        waiter->connection = this;
        waiter->selection = which;
        m_tasks.push_back([this, work = std::move(work), waiter] {
            if (work)
                work();
            wl_callback* callback = wl_display_sync(m_connection);
            wl_callback_add_listener(callback, &syncListener, new std::shared_ptr<Waiter>(waiter));
        });
        m_waiters.push_back(waiter);
        return waiter;
    }

    // The change count the round trip of `waiter` answered; none when the
    // compositor did not answer, the connection was lost or the device finished.
    std::optional<qint64> awaited(const std::shared_ptr<Waiter>& waiter)
    {
        wake();
        std::unique_lock lock(m_mutex);
        const bool answered = m_answered.wait_for(lock, answerLimit, [&] { return waiter->done; });
        std::erase(m_waiters, waiter);
        if (!answered)
            return std::nullopt;
        return waiter->change;
    }

    // Why `which` cannot be worked, in words for the user; empty while the
    // connection and its thread run with a protocol that serves it. Opens
    // them when they do not run. With m_opening and m_mutex held.
    QString unusable(std::unique_lock<std::mutex>& lock, Selection which)
    {
        if (!open(lock))
            return m_failure;
        if (which == Selection::primary && !m_protocol->primary())
            return QStringLiteral("The Wayland compositor's data control has no primary selection.");
        return {};
    }

    bool open(std::unique_lock<std::mutex>& lock)
    {
        if (m_thread.joinable() && !m_lost)
            return true;
        if (m_thread.joinable()) {
            lock.unlock();
            close();
            lock.lock();
        }
        m_connection = connectWayland(m_display, m_failure);
        if (!m_connection)
            return false;
        m_globals = {};
        wl_registry* registry = wl_display_get_registry(m_connection);
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(m_connection) >= 0)
            bind(registry);
        wl_registry_destroy(registry);
        if (!m_protocol) {
            m_failure = QStringLiteral("The Wayland compositor offers no data control for the clipboard.");
            lock.unlock();
            destroy();
            lock.lock();
            return false;
        }
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_lost = false;
        ++m_opened;
        m_failure.clear();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Binds the seat and the data control the offer calls for.
    void bind(wl_registry* registry);

    // The connection's thread: dispatches the compositor's events, runs the
    // callers' tasks and answers the pastes until the connection closes or
    // is lost.
    void run()
    {
        // A reader that closes its end mid-paste makes write() fail with
        // EPIPE on this thread rather than end the program.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        std::vector<pollfd> fds;
        for (;;) {
            while (wl_display_prepare_read(m_connection) != 0)
                wl_display_dispatch_pending(m_connection);
            wl_display_flush(m_connection);
            fds.assign({ { wl_display_get_fd(m_connection), POLLIN, 0 }, { m_wake, POLLIN, 0 } });
            for (const Send& send : m_sends)
                fds.push_back({ send.fd, POLLOUT, 0 });
            if (poll(fds.data(), nfds_t(fds.size()), untilStall()) < 0 && errno != EINTR) {
                wl_display_cancel_read(m_connection);
                break;
            }
            for (std::size_t i = 0; i < m_sends.size(); ++i)
                m_sends[i].ready = fds[i + 2].revents;
            if (fds[0].revents & POLLIN)
                wl_display_read_events(m_connection);
            else
                wl_display_cancel_read(m_connection);
            if (wl_display_dispatch_pending(m_connection) < 0 || (fds[0].revents & (POLLERR | POLLHUP)))
                break;
            if (fds[1].revents & POLLIN) {
                eventfd_t count;
                eventfd_read(m_wake, &count);
            }
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(m_mutex);
                if (m_closing)
                    break;
                tasks.swap(m_tasks);
            }
            for (auto& task : tasks)
                task();
            pump(brokenPipe);
        }
        std::lock_guard lock(m_mutex);
        m_lost = true;
        if (!m_closing)
            m_failure = QStringLiteral("The Wayland compositor closed the clipboard's connection.");
        for (const auto& waiter : m_waiters)
            waiter->done = true; // with no change: lost
        m_answered.notify_all();
    }

    // A paste asked of one of our sources.
    void serve(const ClipboardContents& contents, const char* type, int fd)
    {
        const auto entry = std::find_if(contents.cbegin(), contents.cend(),
            [&](const ClipboardEntry& candidate) { return candidate.type == type; });
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            ::close(fd);
            return;
        }
        const auto live = std::count_if(m_sends.cbegin(), m_sends.cend(), [](const Send& s) { return !s.dropped; });
        if (live >= sendLimit) {
            auto stalled = m_sends.end();
            for (auto it = m_sends.begin(); it != m_sends.end(); ++it) {
                if (!it->dropped && (stalled == m_sends.end() || it->progress < stalled->progress))
                    stalled = it;
            }
            stalled->dropped = true;
        }
        // Ready at once: a pipe takes a short text in one write.
        m_sends.push_back(
            Send { fd, entry == contents.cend() ? QByteArray() : entry->data, 0, Clock::now(), POLLOUT, false });
    }

    // Writes what each reader can take now; ends the pastes that are done,
    // whose reader went away, or that made no progress for `sendPatience`.
    void pump(const sigset_t& brokenPipe)
    {
        const auto now = Clock::now();
        for (Send& send : m_sends) {
            if (send.dropped)
                continue;
            bool over = false;
            while (send.ready && send.done < send.data.size()) {
                const ssize_t n
                    = ::write(send.fd, send.data.constData() + send.done, size_t(send.data.size() - send.done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EAGAIN)
                    break;
                if (n <= 0) {
                    if (errno == EPIPE) {
                        const timespec none {};
                        sigtimedwait(&brokenPipe, nullptr, &none);
                    }
                    over = true;
                    break;
                }
                send.done += n;
                send.progress = now;
            }
            send.ready = 0;
            if (over || send.done == send.data.size() || now - send.progress >= sendPatience)
                send.dropped = true;
        }
        std::erase_if(m_sends, [](const Send& send) {
            if (send.dropped)
                ::close(send.fd);
            return send.dropped;
        });
    }

    // How long the poll may sleep: until the next paste would stall, or for ever.
    int untilStall() const
    {
        if (m_sends.empty())
            return -1;
        auto first = m_sends.front().progress;
        for (const Send& send : m_sends)
            first = std::min(first, send.progress);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first + sendPatience - Clock::now());
        return int(std::max<long>(left.count() + 1, 0));
    }

    // Under m_mutex: a caller of another selection may close the connection
    // meanwhile, and a descriptor closed may already be another file's.
    void wake()
    {
        std::lock_guard lock(m_mutex);
        if (m_wake >= 0)
            eventfd_write(m_wake, 1);
    }

    Drained drain(int fd, const std::function<bool()>& stop)
    {
        Drained drained;
        char chunk[65536];
        for (;;) {
            pollfd readable { fd, POLLIN, 0 };
            const int ready = poll(&readable, 1, int(patience.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return drained; // no progress: given up
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                drained.complete = n == 0;
                return drained;
            }
            drained.bytes.append(chunk, n);
            if (stop()) {
                drained.stopped = true;
                return drained;
            }
        }
    }

    void close()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
            }
            wake();
            m_thread.join();
        }
        // The thread is gone: what it owned is ours now.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
            m_closing = false;
        }
        for (auto& task : tasks)
            task(); // each closes its pipe end; requests on a lost connection are dropped
        destroy();
    }

    void destroy()
    {
        for (const Send& send : m_sends)
            ::close(send.fd);
        m_sends.clear();
        {
            std::lock_guard lock(m_mutex);
            for (auto& offer : m_offers)
                m_protocol->forget(offer.proxy);
            m_offers.clear();
            m_current = {};
            m_protocol.reset();
            if (m_wake >= 0)
                ::close(m_wake);
            m_wake = -1;
        }
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_connection)
            wl_display_disconnect(m_connection);
        m_seat = nullptr;
        m_connection = nullptr;
    }

    // The offer a data_offer event announced; its types follow. With m_mutex held.
    Offer* announced(wl_proxy* proxy)
    {
        auto found
            = std::find_if(m_offers.begin(), m_offers.end(), [&](const Offer& offer) { return offer.proxy == proxy; });
        return found == m_offers.end() ? nullptr : &*found;
    }

    // With m_mutex held.
    void forget(wl_proxy* proxy)
    {
        if (!proxy)
            return;
        std::erase_if(m_offers, [&](const Offer& offer) { return offer.proxy == proxy; });
        m_protocol->forget(proxy);
    }

    // The events of either protocol, on the connection's thread.

    void introduced(wl_proxy* proxy)
    {
        std::lock_guard lock(m_mutex);
        m_offers.push_back(Offer { proxy, {} });
    }

    void offered(wl_proxy* proxy, const char* type)
    {
        std::lock_guard lock(m_mutex);
        if (Offer* offer = announced(proxy))
            offer->types.append(QByteArray(type));
    }

    void selected(Selection which, wl_proxy* proxy)
    {
        std::lock_guard lock(m_mutex);
        auto& current = m_current[slot(which)];
        if (current && current->proxy != proxy)
            forget(current->proxy);
        current.reset();
        if (const Offer* offer = proxy ? announced(proxy) : nullptr)
            current = *offer;
        ++m_change[slot(which)];
    }

    void finished()
    {
        std::lock_guard lock(m_mutex);
        m_lost = true;
        m_failure = QStringLiteral("The Wayland compositor withdrew the clipboard's data control.");
    }

    static void listed(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
    {
        auto& globals = static_cast<Connection*>(data)->m_globals;
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat)
            globals.seat = name;
        else if (std::strcmp(interface, dataControlGlobal(DataControl::ext)) == 0)
            globals.ext = { name, version };
        else if (std::strcmp(interface, dataControlGlobal(DataControl::wlr)) == 0)
            globals.wlr = { name, version };
    }
    static void unlisted(void*, wl_registry*, uint32_t) { }

    static void synced(void* data, wl_callback* callback, uint32_t)
    {
        auto* held = static_cast<std::shared_ptr<Waiter>*>(data);
        wl_callback_destroy(callback);
        const auto& waiter = *held;
        Connection* self = waiter->connection;
        {
            std::lock_guard lock(self->m_mutex);
            waiter->done = true;
            // A device finished before the answer tells nothing more: what
            // it last told may be gone with its seat.
            if (!self->m_lost)
                waiter->change = self->m_change[slot(waiter->selection)];
        }
        self->m_answered.notify_all();
        delete held;
    }

    static constexpr wl_registry_listener registryListener { listed, unlisted };
    static constexpr wl_callback_listener syncListener { synced };

    const QByteArray m_display;

    std::mutex m_opening; // taken before m_mutex: one caller at a time opens and closes
    std::mutex m_mutex;
    std::condition_variable m_answered;
    // Guarded by m_mutex:
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    std::vector<Offer> m_offers; // announced and not yet forgotten
    std::array<std::optional<Offer>, 2> m_current; // each selection's offer; none: no owner
    std::array<qint64, 2> m_change {};
    bool m_lost = false;
    std::uint64_t m_opened = 0; // times opened: an offer of an earlier opening is gone
    bool m_closing = false;
    QString m_failure;

    // Set up before the thread starts and torn down after it ends; used on
    // the thread only in between.
    std::thread m_thread;
    wl_display* m_connection = nullptr;
    wl_seat* m_seat = nullptr;
    std::unique_ptr<Protocol> m_protocol; // set while open
    int m_wake = -1; // changed only under m_mutex, and woken under it
    std::vector<Send> m_sends;
    struct Global {
        uint32_t name = 0;
        uint32_t version = 0;
    };
    struct {
        uint32_t seat = 0;
        Global ext;
        Global wlr;
    } m_globals; // as the registry listed them while opening
};

template <class P> class DataControlClipboard::Connection::Spoken final : public Protocol {
public:
    Spoken(Connection& connection, wl_registry* registry, uint32_t name, uint32_t version)
        : m_connection(connection)
        , m_manager(static_cast<typename P::Manager*>(
              wl_registry_bind(registry, name, P::manager, std::min(version, P::version))))
        , m_device(P::getDevice(m_manager, connection.m_seat))
    {
        P::addDeviceListener(m_device, &deviceListener, this);
    }

    ~Spoken() override
    {
        for (const auto& [source, held] : m_sources)
            P::destroySource(source);
        P::destroyDevice(m_device);
        P::destroyManager(m_manager);
    }

    const char* global() const override { return P::manager->name; }

    bool primary() const override
    {
        return wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_manager)) >= P::primarySince;
    }

    void receive(wl_proxy* offer, const char* type, int fd) override
    {
        P::receive(reinterpret_cast<typename P::Offer*>(offer), type, fd);
    }

    void set(Selection which, const ClipboardContents& contents) override
    {
        typename P::Source* source = nullptr;
        if (!contents.isEmpty()) {
            source = P::createSource(m_manager);
            m_sources.push_back({ source, contents });
            P::addSourceListener(source, &sourceListener, this);
            QList<QByteArray> offered;
            for (const auto& entry : contents) {
                if (offered.contains(entry.type))
                    continue;
                offered.append(entry.type);
                P::offer(source, entry.type.constData());
            }
        }
        if (which == Selection::primary)
            P::setPrimarySelection(m_device, source);
        else
            P::setSelection(m_device, source);
    }

    void forget(wl_proxy* offer) override { P::destroyOffer(reinterpret_cast<typename P::Offer*>(offer)); }

private:
    static Spoken& of(void* data) { return *static_cast<Spoken*>(data); }
    static wl_proxy* proxy(typename P::Offer* offer) { return reinterpret_cast<wl_proxy*>(offer); }

    static void dataOffer(void* data, typename P::Device*, typename P::Offer* offer)
    {
        of(data).m_connection.introduced(proxy(offer));
        P::addOfferListener(offer, &offerListener, data);
    }
    static void selection(void* data, typename P::Device*, typename P::Offer* offer)
    {
        of(data).m_connection.selected(Selection::clipboard, proxy(offer));
    }
    static void primarySelection(void* data, typename P::Device*, typename P::Offer* offer)
    {
        of(data).m_connection.selected(Selection::primary, proxy(offer));
    }
    static void finished(void* data, typename P::Device*) { of(data).m_connection.finished(); }
    static void offered(void* data, typename P::Offer* offer, const char* type)
    {
        of(data).m_connection.offered(proxy(offer), type);
    }
    static void send(void* data, typename P::Source* source, const char* type, int32_t fd)
    {
        auto& self = of(data);
        const auto held = std::find_if(
            self.m_sources.cbegin(), self.m_sources.cend(), [&](const auto& entry) { return entry.first == source; });
        if (held == self.m_sources.cend())
            ::close(fd);
        else
            self.m_connection.serve(held->second, type, fd);
    }
    static void cancelled(void* data, typename P::Source* source)
    {
        std::erase_if(of(data).m_sources, [&](const auto& entry) { return entry.first == source; });
        P::destroySource(source);
    }

    static constexpr typename P::DeviceListener deviceListener { dataOffer, selection, finished, primarySelection };
    static constexpr typename P::OfferListener offerListener { offered };
    static constexpr typename P::SourceListener sourceListener { send, cancelled };

    Connection& m_connection;
    typename P::Manager* m_manager;
    typename P::Device* m_device;
    std::list<std::pair<typename P::Source*, ClipboardContents>> m_sources; // ours, until cancelled
};

void DataControlClipboard::Connection::bind(wl_registry* registry)
{
    WaylandOffer offer;
    offer.connected = true;
    offer.seat = m_globals.seat != 0;
    offer.extDataControl = m_globals.ext.version;
    offer.wlrDataControl = m_globals.wlr.version;
    const DataControl protocol = dataControlFor(offer, false);
    if (protocol == DataControl::none)
        return;
    m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, m_globals.seat, &wl_seat_interface, 1));
    if (protocol == DataControl::ext)
        m_protocol
            = std::make_unique<Spoken<ExtDataControl>>(*this, registry, m_globals.ext.name, m_globals.ext.version);
    else
        m_protocol
            = std::make_unique<Spoken<WlrDataControl>>(*this, registry, m_globals.wlr.name, m_globals.wlr.version);
}

std::shared_ptr<DataControlClipboard::Connection> DataControlClipboard::connection(const QByteArray& display)
{
    return std::make_shared<Connection>(display);
}

DataControlClipboard::DataControlClipboard(Selection selection, const QByteArray& display)
    : DataControlClipboard(selection, connection(display))
{
}

DataControlClipboard::DataControlClipboard(Selection selection, std::shared_ptr<Connection> connection, QString keeper)
    : m_selection(selection)
    , m_connection(std::move(connection))
    , m_keeper(std::move(keeper))
{
}

DataControlClipboard::~DataControlClipboard() = default;

qint64 DataControlClipboard::change()
{
    return m_connection->settled(m_selection, {}).value_or(0);
}

std::optional<ClipboardContents> DataControlClipboard::read(const std::function<bool()>& stop)
{
    return m_connection->read(m_selection, stop);
}

std::optional<qint64> DataControlClipboard::write(const ClipboardContents& contents)
{
    const auto written = m_connection->write(m_selection, contents);
    const std::lock_guard lock(m_mutex);
    m_written = contents;
    m_writtenChange = written;
    return written;
}

QStringList DataControlClipboard::keeperArguments() const
{
    const QByteArray display = m_connection->display();
    return { QStringLiteral("wayland"),
        QString::fromLocal8Bit(display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : display),
        m_selection == Selection::primary ? QStringLiteral("primary") : QStringLiteral("clipboard") };
}

std::optional<qint64> DataControlClipboard::keep(const ClipboardContents& contents)
{
    if (contents.isEmpty() || m_keeper.isEmpty() || endingSoon() || !failure().isEmpty()
        || !SelectionKeeper::hand(m_keeper, keeperArguments(), contents))
        return write(contents);
    // The keeper's selection is counted as any other owner's.
    return change();
}

void DataControlClipboard::handOver()
{
    ClipboardContents written;
    std::optional<qint64> writtenChange;
    {
        const std::lock_guard lock(m_mutex);
        written = m_written;
        writtenChange = m_writtenChange;
    }
    if (m_keeper.isEmpty() || written.isEmpty() || !writtenChange || change() != *writtenChange)
        return;
    (void)SelectionKeeper::hand(m_keeper, keeperArguments(), written);
}

QString DataControlClipboard::name() const
{
    const QString global = m_connection->protocolGlobal();
    return global.isEmpty() ? QStringLiteral("Wayland data control")
                            : QStringLiteral("Wayland data control (%1)").arg(global);
}

QString DataControlClipboard::failure()
{
    return m_connection->failure(m_selection);
}

} // namespace veltrin::platform
