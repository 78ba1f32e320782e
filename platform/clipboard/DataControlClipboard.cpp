#include "platform/clipboard/DataControlClipboard.hpp"

#include "platform/wayland/WaylandConnection.hpp"
#include "platform/wayland/wlr-data-control-unstable-v1-client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace veltrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Writes `data` into `fd` and closes it; a reader that goes away ends it.
void answer(int fd, QByteArray data)
{
    std::thread([fd, data = std::move(data)] {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }).detach();
}

} // namespace

class DataControlClipboard::Connection {
public:
    Connection(Selection selection, QByteArray display)
        : m_selection(selection)
        , m_display(std::move(display))
    {
    }

    ~Connection() { close(); }

    // Runs `work` on the connection's thread, then a round trip; answers the
    // change count after it, none when the compositor did not answer.
    std::optional<qint64> settled(std::function<void()> work)
    {
        auto waiter = std::make_shared<Waiter>();
        waiter->connection = this;
        {
            std::unique_lock lock(m_mutex);
            if (!open(lock))
                return std::nullopt;
            m_tasks.push_back([this, work = std::move(work), waiter] {
                if (work)
                    work();
                wl_callback* callback = wl_display_sync(m_connection);
                wl_callback_add_listener(callback, &syncListener, new std::shared_ptr<Waiter>(waiter));
            });
            m_waiters.push_back(waiter);
        }
        wake();
        std::unique_lock lock(m_mutex);
        const bool answered = m_answered.wait_for(lock, answerLimit, [&] { return waiter->done; });
        std::erase(m_waiters, waiter);
        if (!answered)
            return std::nullopt;
        return waiter->change;
    }

    std::optional<ClipboardContents> read(const std::function<bool()>& stop)
    {
        ClipboardContents contents;
        // The selection as of this call, not as of the last event handled.
        if (!settled({}))
            return contents;
        std::optional<Offer> offer;
        {
            std::lock_guard lock(m_mutex);
            if (m_current)
                offer = *m_current;
        }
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
                if (!m_current || m_current->proxy != offer->proxy) {
                    ::close(ends[0]);
                    ::close(writeEnd);
                    break; // the selection changed meanwhile: what was read stands
                }
                m_tasks.push_back([this, proxy = offer->proxy, type, writeEnd] {
                    if (m_current && m_current->proxy == proxy)
                        zwlr_data_control_offer_v1_receive(proxy, type.constData(), writeEnd);
                    ::close(writeEnd);
                });
            }
            wake();
            const auto data = drain(ends[0], stop);
            ::close(ends[0]);
            if (!data.stopped && data.complete)
                contents.append({ type, data.bytes });
            if (data.stopped)
                return std::nullopt;
        }
        return contents;
    }

    // None when there is no data-control device to set the selection on:
    // nothing was written, whatever the round trip answers.
    std::optional<qint64> write(const ClipboardContents& contents)
    {
        auto set = std::make_shared<std::atomic<bool>>(false);
        const auto change = settled([this, contents, set] {
            if (!m_device)
                return;
            set->store(true);
            zwlr_data_control_source_v1* source = nullptr;
            if (!contents.isEmpty()) {
                source = zwlr_data_control_manager_v1_create_data_source(m_manager);
                auto* owned = new Source { this, contents };
                zwlr_data_control_source_v1_add_listener(source, &sourceListener, owned);
                QList<QByteArray> offered;
                for (const auto& entry : contents) {
                    if (offered.contains(entry.type))
                        continue;
                    offered.append(entry.type);
                    zwlr_data_control_source_v1_offer(source, entry.type.constData());
                }
            }
            if (m_selection == Selection::primary)
                zwlr_data_control_device_v1_set_primary_selection(m_device, source);
            else
                zwlr_data_control_device_v1_set_selection(m_device, source);
        });
        if (!set->load())
            return std::nullopt;
        return change;
    }

    QString failure()
    {
        std::unique_lock lock(m_mutex);
        return open(lock) ? QString() : m_failure;
    }

private:
    struct Offer {
        zwlr_data_control_offer_v1* proxy = nullptr;
        QList<QByteArray> types; // in the order the owner offered them
    };
    struct Source {
        Connection* connection;
        ClipboardContents contents;
    };
    struct Waiter {
        Connection* connection = nullptr;
        bool done = false; // guarded by the connection's mutex
        std::optional<qint64> change; // none: the connection was lost
    };
    struct Drained {
        QByteArray bytes;
        bool complete = false; // the writer closed its end
        bool stopped = false;
    };

    // Whether the connection and its thread run; opens them when not.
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
        wl_registry* registry = wl_display_get_registry(m_connection);
        wl_registry_add_listener(registry, &registryListener, this);
        const bool listed = wl_display_roundtrip(m_connection) >= 0;
        wl_registry_destroy(registry);
        const bool usable = listed && m_seat && m_manager
            && (m_selection == Selection::clipboard
                || wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_manager)) >= 2);
        if (!usable) {
            m_failure = m_manager ? QStringLiteral("The Wayland compositor's data control has no primary selection.")
                                  : QStringLiteral("The Wayland compositor offers no data control for the clipboard.");
            destroy();
            return false;
        }
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_lost = false;
        m_failure.clear();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // The connection's thread: dispatches the compositor's events and runs
    // the callers' tasks until the connection closes or is lost.
    void run()
    {
        for (;;) {
            while (wl_display_prepare_read(m_connection) != 0)
                wl_display_dispatch_pending(m_connection);
            wl_display_flush(m_connection);
            pollfd fds[2] { { wl_display_get_fd(m_connection), POLLIN, 0 }, { m_wake, POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                wl_display_cancel_read(m_connection);
                break;
            }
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
        }
        std::lock_guard lock(m_mutex);
        m_lost = true;
        if (!m_closing)
            m_failure = QStringLiteral("The Wayland compositor closed the clipboard's connection.");
        for (const auto& waiter : m_waiters)
            waiter->done = true; // with no change: lost
        m_answered.notify_all();
    }

    void wake()
    {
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
        for (auto& offer : m_offers)
            zwlr_data_control_offer_v1_destroy(offer.proxy);
        m_offers.clear();
        m_current.reset();
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        if (m_manager)
            zwlr_data_control_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_connection)
            wl_display_disconnect(m_connection);
        if (m_wake >= 0)
            ::close(m_wake);
        m_device = nullptr;
        m_manager = nullptr;
        m_seat = nullptr;
        m_connection = nullptr;
        m_wake = -1;
    }

    // The offer a data_offer event announced; its types follow. With m_mutex held.
    Offer* announced(zwlr_data_control_offer_v1* proxy)
    {
        auto found
            = std::find_if(m_offers.begin(), m_offers.end(), [&](const Offer& offer) { return offer.proxy == proxy; });
        return found == m_offers.end() ? nullptr : &*found;
    }

    // With m_mutex held.
    void forget(zwlr_data_control_offer_v1* proxy)
    {
        if (!proxy)
            return;
        std::erase_if(m_offers, [&](const Offer& offer) { return offer.proxy == proxy; });
        zwlr_data_control_offer_v1_destroy(proxy);
    }

    // A selection event of either selection: ours becomes current, the other
    // one's offer is not wanted.
    void selected(Selection which, zwlr_data_control_offer_v1* proxy)
    {
        std::lock_guard lock(m_mutex);
        if (which != m_selection) {
            forget(proxy);
            return;
        }
        if (m_current && m_current->proxy != proxy)
            forget(m_current->proxy);
        m_current.reset();
        if (const Offer* offer = proxy ? announced(proxy) : nullptr)
            m_current = *offer;
        ++m_change;
    }

    static void global(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version)
    {
        auto* self = static_cast<Connection*>(data);
        if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
        else if (!self->m_manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, id, &zwlr_data_control_manager_v1_interface, std::min(version, 2U)));
    }
    static void globalRemoved(void*, wl_registry*, uint32_t) { }

    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
    {
        auto* self = static_cast<Connection*>(data);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_offers.push_back(Offer { proxy, {} });
        }
        zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, self);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
    {
        static_cast<Connection*>(data)->selected(Selection::clipboard, proxy);
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
    {
        static_cast<Connection*>(data)->selected(Selection::primary, proxy);
    }
    static void finished(void* data, zwlr_data_control_device_v1*)
    {
        auto* self = static_cast<Connection*>(data);
        std::lock_guard lock(self->m_mutex);
        self->m_lost = true;
        self->m_failure = QStringLiteral("The Wayland compositor withdrew the clipboard's data control.");
    }

    static void offered(void* data, zwlr_data_control_offer_v1* proxy, const char* type)
    {
        auto* self = static_cast<Connection*>(data);
        std::lock_guard lock(self->m_mutex);
        if (Offer* offer = self->announced(proxy))
            offer->types.append(QByteArray(type));
    }

    static void send(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd)
    {
        const auto& contents = static_cast<Source*>(data)->contents;
        const auto entry = std::find_if(contents.cbegin(), contents.cend(),
            [&](const ClipboardEntry& candidate) { return candidate.type == type; });
        answer(fd, entry == contents.cend() ? QByteArray() : entry->data);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source)
    {
        delete static_cast<Source*>(data);
        zwlr_data_control_source_v1_destroy(source);
    }

    static void synced(void* data, wl_callback* callback, uint32_t)
    {
        auto* held = static_cast<std::shared_ptr<Waiter>*>(data);
        wl_callback_destroy(callback);
        const auto& waiter = *held;
        Connection* self = waiter->connection;
        {
            std::lock_guard lock(self->m_mutex);
            waiter->done = true;
            waiter->change = self->m_change;
        }
        self->m_answered.notify_all();
        delete held;
    }

    static constexpr wl_registry_listener registryListener { global, globalRemoved };
    static constexpr zwlr_data_control_device_v1_listener deviceListener { dataOffer, selection, finished,
        primarySelection };
    static constexpr zwlr_data_control_offer_v1_listener offerListener { offered };
    static constexpr zwlr_data_control_source_v1_listener sourceListener { send, cancelled };
    static constexpr wl_callback_listener syncListener { synced };

    const Selection m_selection;
    const QByteArray m_display;

    std::mutex m_mutex;
    std::condition_variable m_answered;
    // Guarded by m_mutex:
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    std::vector<Offer> m_offers; // announced and not yet forgotten
    std::optional<Offer> m_current; // the selection's offer; none: no owner
    qint64 m_change = 0;
    bool m_lost = false;
    bool m_closing = false;
    QString m_failure;

    // Set up before the thread starts and torn down after it ends; used on
    // the thread only in between.
    std::thread m_thread;
    wl_display* m_connection = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    int m_wake = -1;
};

DataControlClipboard::DataControlClipboard(Selection selection, const QByteArray& display)
    : m_connection(std::make_unique<Connection>(selection, display))
{
}

DataControlClipboard::~DataControlClipboard() = default;

qint64 DataControlClipboard::change()
{
    return m_connection->settled({}).value_or(0);
}

std::optional<ClipboardContents> DataControlClipboard::read(const std::function<bool()>& stop)
{
    return m_connection->read(stop);
}

std::optional<qint64> DataControlClipboard::write(const ClipboardContents& contents)
{
    return m_connection->write(contents);
}

QString DataControlClipboard::name() const
{
    return QStringLiteral("Wayland data control");
}

QString DataControlClipboard::failure()
{
    return m_connection->failure();
}

} // namespace veltrin::platform
