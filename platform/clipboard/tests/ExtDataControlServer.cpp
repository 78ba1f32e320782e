/*
 * Runs a small Wayland compositor on a thread of its own, so that clipboard clients meet a real
 * data control peer whose state the caller can read and steer. start() makes the socket, hands it
 * to the Compositor and only then starts the thread that dispatches requests. The public calls
 * after it depend on that thread: they queue a function through call(), which wakes the event loop
 * by an eventfd and waits until the function has run. Client requests reach static handlers, which
 * find their Seat, Source, Device or Offer through the resource's user data. Each selection is a
 * pointer into the list of sources, so it has to be cleared before its source is removed.
 */
#include "platform/clipboard/tests/ExtDataControlServer.hpp"

#include "platform/clipboard/tests/ext-data-control-v1-server.h"

#include <QFile>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

namespace veltrin::testing {

namespace {

using Selection = ExtDataControlServer::Selection;

// The index into m_selection: clipboard is 0, primary is 1.
std::size_t slot(Selection selection)
{
    return selection == Selection::primary ? 1 : 0;
}

// The cast is unchecked: T must be the type whose address was given when the resource was made or
// got its implementation.
template <class T> T& of(wl_resource* resource)
{
    return *static_cast<T*>(wl_resource_get_user_data(resource));
}

// A new resource of `client`'s; none after telling the client that memory ran out.
wl_resource* made(wl_client* client, const wl_interface* interface, int version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, interface, version, id);
    if (!resource)
        wl_client_post_no_memory(client);
    return resource;
}

void destroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

} // namespace

// The compositor's state and the handlers of its requests. After start() it
// is touched on the compositor's thread only, through the tasks.
class ExtDataControlServer::Compositor {
public:
    struct Seat {
        wl_global* global = nullptr;
        // Stays true once set; a seat that comes back is a new Seat with a global of its own.
        bool gone = false;
    };
    // Lives exactly as long as its resource: createSource() adds it and sourceDestroyed() removes
    // it. Being cancelled does not remove it, since the client still has to destroy it.
    struct Source {
        Compositor* compositor = nullptr;
        wl_resource* resource = nullptr;
        QList<QByteArray> types; // as offered
        // Set by a request for either selection, so one source can never own both.
        bool used = false; // by a set request
    };
    struct Device {
        Compositor* compositor = nullptr;
        wl_resource* resource = nullptr;
        const Seat* seat = nullptr;
        bool finished = false;
    };
    // One announcement of one owner to one device. It may outlive both the device and the
    // ownership, which is why both pointers can become null while the client still holds the
    // resource.
    struct Offer {
        Compositor* compositor = nullptr;
        wl_resource* resource = nullptr;
        const Device* device = nullptr; // none once the device is destroyed
        Selection selection = Selection::clipboard;
        Source* source = nullptr; // none once it is no longer the device's selection
    };

    ~Compositor()
    {
        m_closing = true; // the clients go: nothing more is announced
        if (m_display) {
            // Destroying the clients runs the destroy handlers of their resources, which use the
            // lists and the selections. It is done here in the body, while those members still
            // exist, and before the display goes.
            wl_display_destroy_clients(m_display);
            wl_display_destroy(m_display);
        }
        if (m_wake >= 0)
            ::close(m_wake);
    }

    // Takes over `listening`: it is closed here on the first two failures, and belongs to the
    // display once it was added, so the last failure leaves it to the destructor.
    bool start(int listening, std::string& error)
    {
        m_display = wl_display_create();
        // Non-blocking, so reading the counter can never hold up the compositor's thread.
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!m_display || m_wake < 0) {
            ::close(listening);
            error = "cannot make the display";
            return false;
        }
        if (wl_display_add_socket_fd(m_display, listening) != 0) {
            ::close(listening);
            error = "cannot take connections on the socket";
            return false;
        }
        if (!wl_event_loop_add_fd(wl_display_get_event_loop(m_display), m_wake, WL_EVENT_READABLE, woken, this)
            || !wl_global_create(m_display, &ext_data_control_manager_v1_interface, 1, this, bindManager)) {
            error = "cannot offer the data control";
            return false;
        }
        addSeat();
        return true;
    }

    // The compositor's thread, until stop().
    void run()
    {
        wl_event_loop* loop = wl_display_get_event_loop(m_display);
        // The dispatch waits without a time limit, so replies to client requests are flushed
        // before each wait. m_stopping needs no lock because it is set by a task, on this same
        // thread; the loop sees it as soon as the dispatch that ran the task returns.
        while (!m_stopping) {
            wl_display_flush_clients(m_display);
            wl_event_loop_dispatch(loop, -1);
        }
    }

    // Runs `work` on the compositor's thread and returns once it ran and what
    // it sent is flushed.
    void call(std::function<void()> work)
    {
        // Shared between the queue and the waiting caller, so it lasts until both have let it go.
        // `work` may capture the caller's locals by reference, because the caller stays blocked
        // here until it ran.
        auto task = std::make_shared<Task>();
        task->work = std::move(work);
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(task);
        }
        // Comes after the push, so the woken thread is sure to find the task. Calling this from
        // the compositor's own thread would wait forever, as only that thread can run the task;
        // handlers therefore call the Compositor's methods directly.
        eventfd_write(m_wake, 1);
        std::unique_lock lock(m_mutex);
        m_ran.wait(lock, [&] { return task->done; });
    }

    void stop() { m_stopping = true; }

    void setAnnouncing(bool announcing) { m_announcing = announcing; }

    std::optional<QList<QByteArray>> offered(Selection selection) const
    {
        const Source* owner = m_selection[slot(selection)];
        // A source without types gives an empty list, which differs from no owner at all.
        return owner ? std::optional(owner->types) : std::nullopt;
    }

    int sourcesAlive() const { return int(m_sources.size()); }
    int sourcesCancelled() const { return m_cancelled; }

    // Ends every seat still offered. The devices hear that they are finished before the sources
    // are cancelled, and no empty selection is announced, since no unfinished device of these
    // seats is left to hear it.
    void withdrawSeat()
    {
        for (Seat& seat : m_seats) {
            if (seat.gone)
                continue;
            seat.gone = true;
            // Removed, not destroyed: a client may bind the global before it learns of the
            // removal. bindSeat() then still works, and getDevice() finishes a device made from
            // such a seat.
            wl_global_remove(seat.global);
            for (Device& device : m_devices) {
                if (device.seat == &seat)
                    finish(device);
            }
        }
        // The selections go with the seat.
        for (Source*& owner : m_selection) {
            if (owner)
                cancel(*owner);
            owner = nullptr;
        }
    }

    void withdrawSeatAtReceiveOf(const QByteArray& type) { m_withdrawAt = type; }

    void addSeat()
    {
        Seat& seat = m_seats.emplace_back(Seat { nullptr, false });
        // The global keeps the Seat's address as its data, which stays valid because a list does
        // not move its elements.
        seat.global = wl_global_create(m_display, &wl_seat_interface, 1, &seat, bindSeat);
    }

private:
    struct Task {
        std::function<void()> work;
        bool done = false; // guarded by m_mutex
    };

    static int woken(int fd, uint32_t, void* data)
    {
        eventfd_t count;
        // One read clears the whole counter: three writes before the wake give a single run, which
        // takes all three tasks from the queue.
        eventfd_read(fd, &count);
        auto& self = *static_cast<Compositor*>(data);
        std::deque<std::shared_ptr<Task>> tasks;
        {
            std::lock_guard lock(self.m_mutex);
            tasks.swap(self.m_tasks);
        }
        // Run without the lock, so that other threads can queue more meanwhile; those tasks have
        // their own write to the eventfd and get a later wake.
        for (const auto& task : tasks)
            task->work();
        // Flushed before the tasks are marked done, because call() promises that what the work
        // sent is out when it returns.
        wl_display_flush_clients(self.m_display);
        {
            std::lock_guard lock(self.m_mutex);
            for (const auto& task : tasks)
                task->done = true;
        }
        self.m_ran.notify_all();
        return 0;
    }

    // The seat: no capabilities, so no pointer, keyboard or touch to get.
    static void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        wl_resource* resource = made(client, &wl_seat_interface, int(version), id);
        if (!resource)
            return;
        wl_resource_set_implementation(resource, &seatImplementation, data, nullptr);
        // Zero is the empty set of capabilities.
        wl_seat_send_capabilities(resource, 0);
    }
    static void noCapability(wl_client*, wl_resource* seat, uint32_t)
    {
        // A protocol error is fatal to the client's connection, so a client that ignores the
        // capabilities fails visibly.
        wl_resource_post_error(seat, 0, "the seat has no input devices");
    }

    static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        wl_resource* resource = made(client, &ext_data_control_manager_v1_interface, int(version), id);
        if (!resource)
            return;
        wl_resource_set_implementation(resource, &managerImplementation, data, nullptr);
    }

    static void createSource(wl_client* client, wl_resource* manager, uint32_t id)
    {
        auto& self = of<Compositor>(manager);
        wl_resource* resource
            = made(client, &ext_data_control_source_v1_interface, wl_resource_get_version(manager), id);
        if (!resource)
            return;
        Source& source = self.m_sources.emplace_back(Source { &self, resource, {}, false });
        // From here the resource's user data is the Source, and sourceDestroyed() runs however the
        // resource ends: by the client's request, by its disconnecting or by the compositor's
        // closing.
        wl_resource_set_implementation(resource, &sourceImplementation, &source, sourceDestroyed);
    }

    static void getDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* seat)
    {
        auto& self = of<Compositor>(manager);
        wl_resource* resource
            = made(client, &ext_data_control_device_v1_interface, wl_resource_get_version(manager), id);
        if (!resource)
            return;
        Device& device = self.m_devices.emplace_back(Device { &self, resource, &of<Seat>(seat), false });
        wl_resource_set_implementation(resource, &deviceImplementation, &device, deviceDestroyed);
        // The seat was withdrawn before this request was handled, so the device is finished at
        // once and hears of no selection.
        if (device.seat->gone) {
            self.finish(device);
            return;
        }
        self.announce(device, Selection::clipboard);
        self.announce(device, Selection::primary);
    }

    static void setSelection(wl_client*, wl_resource* device, wl_resource* source)
    {
        Device& self = of<Device>(device);
        self.compositor->set(self, source, Selection::clipboard);
    }
    static void setPrimarySelection(wl_client*, wl_resource* device, wl_resource* source)
    {
        Device& self = of<Device>(device);
        self.compositor->set(self, source, Selection::primary);
    }

    static void offerType(wl_client*, wl_resource* resource, const char* type)
    {
        Source& source = of<Source>(resource);
        // The types are fixed once a set request used the source, because the offers announced
        // from it have already listed them.
        if (source.used) {
            wl_resource_post_error(
                resource, EXT_DATA_CONTROL_SOURCE_V1_ERROR_INVALID_OFFER, "offer after the source was used");
            return;
        }
        // Copied, as the request's string is gone after the handler returns.
        source.types.append(QByteArray(type));
    }

    static void receive(wl_client*, wl_resource* resource, const char* type, int32_t fd)
    {
        const Offer& offer = of<Offer>(resource);
        // The trigger is cleared first, so it works once. The withdrawal empties the selections,
        // so the test below fails for this very receive: the descriptor is closed with nothing
        // written, and the reader meets the end of the data.
        if (offer.compositor->m_withdrawAt && *offer.compositor->m_withdrawAt == type) {
            offer.compositor->m_withdrawAt.reset();
            offer.compositor->withdrawSeat();
        }
        // A non-null source is not enough. An offer whose device was destroyed is skipped by
        // announce(), and withdrawSeat() leaves the offers alone, so either may still point to a
        // former owner; only the current owner is asked to send.
        if (offer.source && offer.source == offer.compositor->m_selection[slot(offer.selection)])
            ext_data_control_source_v1_send_send(offer.source->resource, type, fd);
        ::close(fd); // the source's client has its own copy
    }

    static void sourceDestroyed(wl_resource* resource)
    {
        Source* source = &of<Source>(resource);
        Compositor& self = *source->compositor;
        // Offers can outlive the source, so their pointers are cleared before the Source is freed.
        for (Offer& offer : self.m_offers) {
            if (offer.source == source)
                offer.source = nullptr;
        }
        for (const Selection selection : { Selection::clipboard, Selection::primary }) {
            if (self.m_selection[slot(selection)] == source) {
                self.m_selection[slot(selection)] = nullptr;
                // The slot is already null, so the devices are told that the selection has no
                // owner.
                self.announceAll(selection);
            }
        }
        // Last, because the steps above still compare against this address.
        self.m_sources.remove_if([&](const Source& held) { return &held == source; });
    }

    static void deviceDestroyed(wl_resource* resource)
    {
        const Device* device = &of<Device>(resource);
        Compositor& self = *device->compositor;
        // Cleared so that a later Device at the same address is not taken for this one. Such an
        // offer keeps its source, and receives through it work while that source still owns the
        // selection.
        for (Offer& offer : self.m_offers) {
            if (offer.device == device)
                offer.device = nullptr;
        }
        self.m_devices.remove_if([&](const Device& held) { return &held == device; });
    }

    static void offerDestroyed(wl_resource* resource)
    {
        const Offer* offer = &of<Offer>(resource);
        offer->compositor->m_offers.remove_if([&](const Offer& held) { return &held == offer; });
    }

    // Say A owns the clipboard and a client sets B: B becomes used, A is cancelled, the slot takes
    // B, and each unfinished device gets a new offer of B's types. A null `resource` clears the
    // selection by the same path.
    void set(Device& device, wl_resource* resource, Selection selection)
    {
        if (device.finished)
            return; // inert
        Source* source = resource ? &of<Source>(resource) : nullptr;
        if (source && source->used) {
            wl_resource_post_error(
                device.resource, EXT_DATA_CONTROL_DEVICE_V1_ERROR_USED_SOURCE, "the source was already used");
            return;
        }
        // Marked even when announcing is off, so a source spent on an ignored request cannot be
        // set again.
        if (source)
            source->used = true;
        Source*& owner = m_selection[slot(selection)];
        // A used source was refused above, so the two can be equal only when both are null:
        // clearing a selection that has no owner.
        if (!m_announcing || owner == source)
            return;
        if (owner)
            cancel(*owner);
        owner = source;
        announceAll(selection);
    }

    void announceAll(Selection selection)
    {
        // While the clients are being destroyed, sourceDestroyed() still gets here; no new offers
        // may be made then.
        if (m_closing)
            return;
        for (Device& device : m_devices) {
            if (!device.finished)
                announce(device, selection);
        }
    }

    // Tells `device` of the selection's owner, through a new offer; the
    // device's previous offer of that selection is no longer valid.
    void announce(Device& device, Selection selection)
    {
        for (Offer& offer : m_offers) {
            if (offer.device == &device && offer.selection == selection)
                offer.source = nullptr;
        }
        Source* source = m_selection[slot(selection)];
        wl_resource* resource = nullptr;
        if (source) {
            wl_client* client = wl_resource_get_client(device.resource);
            // Id 0 lets the server choose the id, as this object is made by an event and not by a
            // client's request.
            resource = made(client, &ext_data_control_offer_v1_interface, wl_resource_get_version(device.resource), 0);
            if (!resource)
                return;
            Offer& offer = m_offers.emplace_back(Offer { this, resource, &device, selection, source });
            wl_resource_set_implementation(resource, &offerImplementation, &offer, offerDestroyed);
            // The order matters: data_offer introduces the object, the types follow on it, and the
            // selection event below then refers to it. With no owner that event carries null.
            ext_data_control_device_v1_send_data_offer(device.resource, resource);
            for (const QByteArray& type : source->types)
                ext_data_control_offer_v1_send_offer(resource, type.constData());
        }
        if (selection == Selection::primary)
            ext_data_control_device_v1_send_primary_selection(device.resource, resource);
        else
            ext_data_control_device_v1_send_selection(device.resource, resource);
    }

    // Only tells the client and counts; the caller has to change the selection's slot.
    void cancel(Source& source)
    {
        ext_data_control_source_v1_send_cancelled(source.resource);
        ++m_cancelled;
    }

    void finish(Device& device)
    {
        // Keeps the finished event to one per device.
        if (device.finished)
            return;
        device.finished = true;
        ext_data_control_device_v1_send_finished(device.resource);
    }

    // The entries are matched by position to the protocol's requests, so their order must not
    // change. The word `struct` is needed because the protocol headers use the same name for an
    // object, the wl_interface passed to made().
    static constexpr struct wl_seat_interface seatImplementation {
        noCapability, noCapability, noCapability, destroyResource
    };
    static constexpr struct ext_data_control_manager_v1_interface managerImplementation {
        createSource, getDevice, destroyResource
    };
    static constexpr struct ext_data_control_device_v1_interface deviceImplementation {
        setSelection, destroyResource, setPrimarySelection
    };
    static constexpr struct ext_data_control_source_v1_interface sourceImplementation {
        offerType, destroyResource
    };
    static constexpr struct ext_data_control_offer_v1_interface offerImplementation {
        receive, destroyResource
    };

    wl_display* m_display = nullptr;
    int m_wake = -1;
    bool m_stopping = false;
    bool m_closing = false;
    bool m_announcing = true;
    int m_cancelled = 0;
    std::optional<QByteArray> m_withdrawAt; // the type whose receive withdraws the seat
    // This and the lists below must keep their elements in place, since resources, offers and
    // selections hold plain pointers to them.
    std::list<Seat> m_seats; // every seat offered, withdrawn ones included: their resources point here
    std::list<Source> m_sources;
    std::list<Device> m_devices;
    std::list<Offer> m_offers;
    std::array<Source*, 2> m_selection {}; // each selection's owner; none: no owner

    std::mutex m_mutex;
    std::condition_variable m_ran;
    std::deque<std::shared_ptr<Task>> m_tasks; // guarded by m_mutex
};

ExtDataControlServer::ExtDataControlServer()
    : m_compositor(std::make_unique<Compositor>())
{
}

ExtDataControlServer::~ExtDataControlServer()
{
    // Not joinable when start() failed or was never called; no loop would then run the task, and
    // call() would not return. After the join, the Compositor can be destroyed on this thread.
    if (m_thread.joinable()) {
        m_compositor->call([this] { m_compositor->stop(); });
        m_thread.join();
    }
}

bool ExtDataControlServer::start()
{
    if (!m_runtime.isValid()) {
        m_error = "cannot make the runtime folder: " + m_runtime.errorString().toStdString();
        return false;
    }
    m_socket = QFile::encodeName(m_runtime.filePath(QStringLiteral("wayland-0")));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must leave room for its final zero, which the zeroed address supplies: with the 108
    // bytes Linux gives sun_path, 107 characters pass and 108 are refused.
    if (std::size_t(m_socket.size()) >= sizeof address.sun_path) {
        m_error = "the socket's path is too long";
        return false;
    }
    std::memcpy(address.sun_path, m_socket.constData(), std::size_t(m_socket.size()));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0 || bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(listening, 128) != 0) {
        // The text is taken before close(), which may change errno.
        m_error = std::string("cannot listen on the socket: ") + std::strerror(errno);
        if (listening >= 0)
            ::close(listening);
        return false;
    }
    if (!m_compositor->start(listening, m_error))
        return false;
    // Started last, so the display is set up without a lock. Clients can connect as soon as
    // start() returns, because the socket is already listening.
    m_thread = std::thread([this] { m_compositor->run(); });
    return true;
}

void ExtDataControlServer::setAnnouncing(bool announcing)
{
    m_compositor->call([&] { m_compositor->setAnnouncing(announcing); });
}

std::optional<QList<QByteArray>> ExtDataControlServer::offered(Selection selection)
{
    std::optional<QList<QByteArray>> types;
    // Writing to the local by reference is sound, as call() returns only after the task ran, and
    // its lock makes the result visible here.
    m_compositor->call([&] { types = m_compositor->offered(selection); });
    return types;
}

int ExtDataControlServer::sourcesAlive()
{
    int alive = 0;
    m_compositor->call([&] { alive = m_compositor->sourcesAlive(); });
    return alive;
}

int ExtDataControlServer::sourcesCancelled()
{
    int cancelled = 0;
    m_compositor->call([&] { cancelled = m_compositor->sourcesCancelled(); });
    return cancelled;
}

void ExtDataControlServer::withdrawSeat()
{
    m_compositor->call([this] { m_compositor->withdrawSeat(); });
}

void ExtDataControlServer::withdrawSeatAtReceiveOf(const QByteArray& type)
{
    m_compositor->call([&] { m_compositor->withdrawSeatAtReceiveOf(type); });
}

void ExtDataControlServer::addSeat()
{
    m_compositor->call([this] { m_compositor->addSeat(); });
}

} // namespace veltrin::testing
