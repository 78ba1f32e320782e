/*
 * Answers questions about other applications' elements by running them one after another on a
 * single thread that talks to libatspi. A public method wraps its question in a closure with its
 * own copies of the arguments; Worker::call posts it to that thread's GLib context and waits until
 * a deadline. Callers hold an element only as a bus name and a path, which the worker looks up in
 * its table of live references, so an element can be asked about only after a focus event or an
 * earlier answer put it there. The table, the process cache and the last focus are used on the
 * worker thread alone and need no lock.
 */
#include "platform/accessibility/AtspiAccessibility.hpp"

#include "platform/windows/WindowSystem.hpp"

#include <QHash>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace veltrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Each call to another application waits at most this long (milliseconds).
constexpr int timeout = 200;
// A caller waits at most this long for its answer, whatever the bus and the
// applications on it do: an application that stopped answering costs a few
// calls' time-outs, never the many of a walk through its tree. Work past it
// is given up at its next element, and the caller reads nothing. A walk to
// the focused element of a busy application takes many round trips: on a
// loaded machine they take longer than one call's time-out together.
constexpr auto callLimit = std::chrono::milliseconds(5 * timeout);
// The focus search under an application stops after this many elements or this depth.
constexpr int searchBudget = 4000;
// The root is depth 0 and is not tested itself, so a focused element is found at most 60 levels
// below it. This also bounds the recursion of searchFocus.
constexpr int searchDepth = 60;
// Elements handed out are kept referenced until there are this many.
constexpr qsizetype knownLimit = 20000;

// Takes ownership of `text` and frees it. A null `text` gives a null QString, and g_free accepts
// null.
QString adopt(gchar* text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Frees the error and sets the caller's pointer back to null. GLib calls expect a null error on
// entry, so this has to run after one call before the same variable is passed to the next.
bool failed(GError*& error)
{
    if (!error)
        return false;
    g_clear_error(&error);
    return true;
}

// Copies the two strings that name the object and leaves the caller's reference alone. None when
// libatspi has no application, bus name or path for it, since such an object could not be looked
// up again.
std::optional<AccessibleElement> elementOf(AtspiAccessible* accessible)
{
    auto* object = ATSPI_OBJECT(accessible);
    if (!object || !object->app || !object->app->bus_name || !object->path)
        return std::nullopt;
    return AccessibleElement { QString::fromUtf8(object->app->bus_name), QString::fromUtf8(object->path) };
}

// The worker's context, on the worker's thread only.
thread_local GMainContext* workerContext = nullptr;
// When the caller of the work in progress stops waiting for it.
thread_local Clock::time_point workDeadline = Clock::time_point::max();

// Long walks ask this between round trips. Outside a request the deadline is the clock's maximum,
// so nothing is overdue then.
bool overdue()
{
    return Clock::now() >= workDeadline;
}

} // namespace

} // namespace veltrin::platform

// libatspi attaches the connections it opens itself to g_main_context_default()
// whatever atspi_set_main_context said: the accessibility bus in atspi_init, and
// each application's own connection when it first talks to it. Here that context
// is the one Qt's main thread runs, which would then watch connections the
// worker uses and frees. On the worker's thread the default context is therefore
// the worker's; everywhere else it is GLib's.
extern "C" GMainContext* g_main_context_default()
{
    // Thread-local, so it is null on every other thread, and on the worker's own until run() sets
    // it.
    if (GMainContext* context = veltrin::platform::workerContext)
        return context;
    // GLib's own, the next definition after this one.
    static const auto glib = reinterpret_cast<GMainContext* (*)()>(dlsym(RTLD_NEXT, "g_main_context_default"));
    // Looked up once, on the first call that needs it; later calls go straight to the stored
    // pointer.
    return glib();
}

namespace veltrin::platform {

// Owns the thread, its GLib context and the references to elements. Only the constructor, the
// destructor and call() are for other threads; the rest runs inside a closure given to call(), or
// in the thread's own run() and event callback.
class AtspiAccessibility::Worker {
public:
    Worker()
        : m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
        // run() holds `started` by reference, so the constructor has to wait for it before
        // returning. The wait also makes m_running, written by the worker, visible to the threads
        // that later use call().
        std::promise<void> started;
        auto ready = started.get_future();
        m_thread = std::thread([this, &started] { run(started); });
        ready.wait();
    }

    ~Worker()
    {
        // The quit is posted to the context rather than called directly: when the thread has not
        // yet entered its loop, a direct quit would be lost as the loop starts, while a posted one
        // waits and stops it on its first turn.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // run() uses the loop and the context until its last lines, so both are released only
        // after the thread has ended.
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // Runs `work` on the worker thread and waits for it, at most callLimit;
    // `fallback` when the worker could not start or the answer came too late.
    // `work` holds copies of what it reads: it may outlive the caller's wait.
    template <class R> R call(R fallback, std::function<R()> work)
    {
        // Without a running loop nothing would ever dispatch the request, and the caller would
        // wait the full limit for nothing.
        if (!m_running)
            return fallback;
        struct Request {
            std::function<R()> work;
            R fallback;
            std::promise<R> result;
            Worker* worker;
            Clock::time_point deadline;
        };
        // Taken before the request is posted, so time in the queue counts. A request that waits
        // 700 ms behind another has 300 ms of its 1000 left for its work.
        const auto deadline = Clock::now() + callLimit;
        // The request lives on the heap and belongs to the GLib source, whose destroy callback
        // deletes it. A caller that stops waiting therefore leaves nothing dangling. `fallback` is
        // copied, not moved, because the caller still returns its own on a late answer.
        auto* request = new std::shared_ptr<Request>(
            std::make_shared<Request>(Request { std::move(work), fallback, {}, this, deadline }));
        auto result = (*request)->result.get_future();
        // GLib dispatches the lower number first: G_PRIORITY_HIGH is -100, G_PRIORITY_DEFAULT_IDLE
        // is 200. This orders only the requests that are waiting; one already running is never
        // interrupted. inBackground() is read here because the mark belongs to the calling thread.
        g_main_context_invoke_full(
            m_context, Accessibility::inBackground() ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_HIGH,
            [](gpointer data) -> gboolean {
                Request& request = **static_cast<std::shared_ptr<Request>*>(data);
                if (Clock::now() >= request.deadline) {
                    request.result.set_value(request.fallback); // nobody waits for it any longer
                    return G_SOURCE_REMOVE;
                }
                // The table is emptied only between requests. Work in progress holds plain
                // pointers from resolve(), which a purge halfway through would leave dangling.
                request.worker->forgetIfFull();
                // Gives overdue() this request's limit while its work runs. It is set back to the
                // maximum afterwards so that it does not leak into whatever the thread does next.
                workDeadline = request.deadline;
                request.result.set_value(request.work());
                workDeadline = Clock::time_point::max();
                return G_SOURCE_REMOVE;
            },
            request, [](gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); });
        // The work is not cancelled when the wait ends: it still completes on the worker, and its
        // result goes into a promise nobody reads.
        if (result.wait_until(deadline) != std::future_status::ready)
            return fallback;
        return result.get();
    }

    // On the worker thread from here on.

    AtspiAccessible* resolve(const Element& element) const { return m_known.value(element.bus + element.path); }

    // Consumes the caller's reference: the table keeps it, or it is released when the element
    // cannot be named. A reference already stored under the same key is dropped first. If it is
    // the same object, it held two references, the stored one and the new one, and one remains.
    std::optional<Element> remember(AtspiAccessible* accessible)
    {
        if (!accessible)
            return std::nullopt;
        auto element = elementOf(accessible);
        if (element) {
            auto*& known = m_known[element->bus + element->path];
            if (known)
                g_object_unref(known);
            known = accessible;
        } else {
            g_object_unref(accessible);
        }
        return element;
    }

    std::optional<Element> lastFocus() const { return m_focus; }

    // Asked of the accessibility bus once per application, with the calls'
    // time-out (libatspi's own asks with the bus's default of 25 s).
    std::optional<qint64> pidOf(AtspiAccessible* accessible)
    {
        auto* object = ATSPI_OBJECT(accessible);
        if (!object || !object->app || !object->app->bus_name)
            return std::nullopt;
        const QString name = QString::fromUtf8(object->app->bus_name);
        if (const auto known = m_pids.constFind(name); known != m_pids.cend())
            return *known;
        // A cached process needs no round trip, so the deadline matters only from here on.
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus || overdue())
            return std::nullopt;
        DBusMessage* message = dbus_message_new_method_call(
            DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
        // libdbus takes the address of the pointer for a string argument, not the pointer itself,
        // and copies the text into the message.
        const char* busName = object->app->bus_name;
        if (!message || !dbus_message_append_args(message, DBUS_TYPE_STRING, &busName, DBUS_TYPE_INVALID)) {
            if (message)
                dbus_message_unref(message);
            return std::nullopt;
        }
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, timeout, &error);
        dbus_message_unref(message);
        dbus_uint32_t pid = 0;
        // Process 0 counts as no answer. Failures are not cached, so the next query for this
        // application asks the bus again.
        const bool read
            = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID) && pid != 0;
        if (reply)
            dbus_message_unref(reply);
        // Does nothing when no error was set, so the success path can share it.
        dbus_error_free(&error);
        if (!read)
            return std::nullopt;
        m_pids.insert(name, pid);
        return pid;
    }

    // A text the element gives through `get`; empty when it is unknown or fails.
    QString read(const Element& element, gchar* (*get)(AtspiAccessible*, GError**)) const
    {
        AtspiAccessible* accessible = resolve(element);
        if (!accessible)
            return {};
        GError* error = nullptr;
        gchar* text = get(accessible, &error);
        return failed(error) ? QString() : adopt(text);
    }

    // Without a state set, all four flags keep their default of false.
    AccessibleStates states(AtspiAccessible* accessible) const
    {
        AccessibleStates states;
        AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
        if (!set)
            return states;
        states.enabled = atspi_state_set_contains(set, ATSPI_STATE_ENABLED);
        states.selected = atspi_state_set_contains(set, ATSPI_STATE_SELECTED);
        states.focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
        states.active = atspi_state_set_contains(set, ATSPI_STATE_ACTIVE);
        g_object_unref(set);
        return states;
    }

    // An application that does not answer reads as not having the state. In the focus search such
    // an element is searched further instead of being returned.
    bool hasState(AtspiAccessible* accessible, AtspiStateType state) const
    {
        AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
        if (!states)
            return false;
        const bool contains = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return contains;
    }

    // The caller owns the returned reference and must pass it to remember() or release it. Null
    // when the call failed or there is no child at that index.
    AtspiAccessible* child(AtspiAccessible* accessible, int index) const
    {
        GError* error = nullptr;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, index, &error);
        if (failed(error))
            return nullptr;
        return child;
    }

    // A failure counts as no children, so the callers' loops simply do not run.
    int childCount(AtspiAccessible* accessible) const
    {
        GError* error = nullptr;
        const int count = atspi_accessible_get_child_count(accessible, &error);
        return failed(error) ? 0 : count;
    }

    // The root of the application with process `pid` (an owned reference), or null.
    AtspiAccessible* application(qint64 pid)
    {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return nullptr;
        AtspiAccessible* found = nullptr;
        const int applications = childCount(desktop);
        // Each child's reference either becomes the result or is released within its own turn.
        for (int i = 0; i < applications && !found && !overdue(); ++i) {
            AtspiAccessible* application = child(desktop, i);
            // pidOf() gives none for an application that does not answer. An empty optional never
            // equals `pid`, so that application is passed over and the search goes on.
            if (application && pidOf(application) == pid)
                found = application;
            else if (application)
                g_object_unref(application);
        }
        g_object_unref(desktop);
        return found;
    }

    // The focused element in the tree of the application with process `pid`.
    std::optional<Element> searchFocus(qint64 pid)
    {
        AtspiAccessible* root = application(pid);
        if (!root)
            return std::nullopt;
        // One budget for the whole tree: the recursion takes it by reference, so a large branch
        // uses up what is left for its siblings.
        int budget = searchBudget;
        auto found = searchFocus(root, budget, 0);
        g_object_unref(root);
        return found;
    }

private:
    // Walks depth first and tests each child before going into its subtree. The budget counts
    // elements whose children are listed, not elements tested: with 4000, the 4001st such element
    // is refused.
    std::optional<Element> searchFocus(AtspiAccessible* accessible, int& budget, int depth)
    {
        if (budget-- < 1 || depth >= searchDepth || overdue())
            return std::nullopt;
        const int count = childCount(accessible);
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* next = child(accessible, i);
            if (!next)
                continue;
            // remember() takes over the reference here, which is why this path does not release
            // `next`, while the one below does.
            if (hasState(next, ATSPI_STATE_FOCUSED))
                return remember(next);
            auto found = searchFocus(next, budget, depth + 1);
            g_object_unref(next);
            if (found)
                return found;
        }
        return std::nullopt;
    }

    // The thread's whole life: it starts AT-SPI, reports to the constructor, runs the loop and
    // tears down. Releasing the listener and the references here keeps libatspi's objects on the
    // one thread that used them.
    void run(std::promise<void>& started)
    {
        // Has to precede atspi_init, which attaches the accessibility bus to whatever
        // g_main_context_default() returns.
        workerContext = m_context;
        g_main_context_push_thread_default(m_context);
        // atspi_init returns 0 on success and 1 when it was already initialised; anything above is
        // an error code.
        m_running = atspi_init() <= 1;
        if (m_running) {
            atspi_set_main_context(m_context);
            // The second value is the grace period a starting application gets before time-outs
            // are enforced. Kept as short as the time-out, it cannot hold up the worker for long.
            atspi_set_timeout(timeout, timeout);
            m_listener = atspi_event_listener_new(&Worker::focusChanged, this, nullptr);
            atspi_event_listener_register(m_listener, "object:state-changed:focused", nullptr);
        }
        // Set on failure too, or the constructor would wait forever. Requests posted before the
        // loop runs stay queued in the context.
        started.set_value();
        if (m_running) {
            g_main_loop_run(m_loop);
            atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
            g_object_unref(m_listener);
            // forget() spares the focused element, so the focus is cleared first; otherwise its
            // reference would never be released.
            m_focus.reset();
            forget();
        }
        g_main_context_pop_thread_default(m_context);
        workerContext = nullptr;
    }

    // detail1 is nonzero when the element gained the focus. A loss is ignored, so m_focus may name
    // an element that is no longer focused, and its users check the state again. The event only
    // lends its source, hence the extra reference for remember() to consume.
    static void focusChanged(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<Worker*>(data);
        if (event->detail1 && event->source)
            self->m_focus = self->remember(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        // The callback frees the event whether or not it used it.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void forgetIfFull()
    {
        // Checked before a request, not at each insertion: one request listing many children may
        // take the table past 20000, and the next request then empties it.
        if (m_known.size() >= knownLimit)
            forget();
    }

    // Elements handed out earlier no longer resolve after this and read as nothing until a query
    // or a focus event brings them back. The process cache has no limit of its own and is emptied
    // along with the table.
    void forget()
    {
        // The focused element stays known: it is the one asked for most.
        AtspiAccessible* focus = m_focus ? m_known.take(m_focus->bus + m_focus->path) : nullptr;
        for (AtspiAccessible* accessible : std::as_const(m_known))
            g_object_unref(accessible);
        m_known.clear();
        m_pids.clear();
        if (focus)
            m_known.insert(m_focus->bus + m_focus->path, focus);
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
    bool m_running = false; // written once before the constructor returns
    AtspiEventListener* m_listener = nullptr;
    QHash<QString, AtspiAccessible*> m_known; // owned references, keyed by bus name and path
    QHash<QString, qint64> m_pids; // the applications' processes, by bus name
    // The element that last gained the focus, or none if that element could not be named.
    std::optional<Element> m_focus;
};

// Blocks until the worker has tried to start AT-SPI. If that failed, the object still works and
// each query returns its fallback.
AtspiAccessibility::AtspiAccessibility()
    : m_worker(std::make_unique<Worker>())
{
}

// Defined here because the header only declares Worker, and unique_ptr needs the complete type to
// delete it.
AtspiAccessibility::~AtspiAccessibility() = default;

std::optional<AccessibleElement> AtspiAccessibility::focused()
{
    std::optional<qint64> active;
    // Read on the calling thread, before anything is posted to the worker. `active` stays none
    // when no listed window has the active id.
    if (const auto list = WindowSystem::shared().windows(); list && list->active) {
        for (const auto& window : list->windows) {
            if (window.id == *list->active)
                active = window.pid;
        }
    }
    // This answer is final even when it is none: falling back to the last focus event could name
    // an element of an application that is not in front.
    if (active)
        return focused(*active);
    // No active window: the application of the last focus event decides.
    return m_worker->call<std::optional<Element>>(std::nullopt, [this]() -> std::optional<Element> {
        const auto last = m_worker->lastFocus();
        AtspiAccessible* accessible = last ? m_worker->resolve(*last) : nullptr;
        if (!accessible)
            return std::nullopt;
        // Still focused, so one state query replaces a walk through the tree.
        if (m_worker->hasState(accessible, ATSPI_STATE_FOCUSED))
            return last;
        const auto pid = m_worker->pidOf(accessible);
        return pid ? m_worker->searchFocus(*pid) : std::nullopt;
    });
}

std::optional<AccessibleElement> AtspiAccessibility::focused(qint64 pid)
{
    return m_worker->call<std::optional<Element>>(std::nullopt, [this, pid]() -> std::optional<Element> {
        if (const auto last = m_worker->lastFocus()) {
            // The process is compared before the state because it is usually cached, while the
            // state costs a round trip that is wasted on another application's element.
            if (auto* accessible = m_worker->resolve(*last);
                accessible && m_worker->pidOf(accessible) == pid && m_worker->hasState(accessible, ATSPI_STATE_FOCUSED))
                return last;
        }
        return m_worker->searchFocus(pid);
    });
}

std::optional<QString> AtspiAccessibility::value(const Element& element)
{
    // `[=]` copies the element itself although the parameter is a reference, so work that outlives
    // the caller's wait still reads valid strings.
    return m_worker->call<std::optional<QString>>(std::nullopt, [=, this]() -> std::optional<QString> {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return std::nullopt;
        GError* error = nullptr;
        // An element with a Text interface never falls back to its name, even when reading its
        // text fails.
        if (AtspiText* text = atspi_accessible_get_text_iface(accessible)) {
            // An end of -1 means up to the end of the text.
            gchar* whole = atspi_text_get_text(text, 0, -1, &error);
            g_object_unref(text);
            if (failed(error))
                return std::nullopt;
            return adopt(whole);
        }
        const AtspiRole role = atspi_accessible_get_role(accessible, &error);
        if (failed(error) || role != ATSPI_ROLE_LABEL)
            return std::nullopt;
        gchar* name = atspi_accessible_get_name(accessible, &error);
        if (failed(error))
            return std::nullopt;
        return adopt(name);
    });
}

QString AtspiAccessibility::role(const Element& element)
{
    return m_worker->call<QString>({}, [=, this]() -> QString {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return {};
        GError* error = nullptr;
        gchar* name = atspi_accessible_get_role_name(accessible, &error);
        if (failed(error))
            return {};
        return adopt(name);
    });
}

bool AtspiAccessibility::secure(const Element& element)
{
    return m_worker->call<bool>(false, [=, this] {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return false;
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(accessible, &error);
        // failed() comes first since the role means nothing after an error. False therefore also
        // covers an element that did not answer.
        return !failed(error) && role == ATSPI_ROLE_PASSWORD_TEXT;
    });
}

bool AtspiAccessibility::settable(const Element& element)
{
    return m_worker->call<bool>(false, [=, this] {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return false;
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible);
        if (!editable)
            return false;
        // Only the presence of the interface matters, so it is released at once.
        g_object_unref(editable);
        return m_worker->hasState(accessible, ATSPI_STATE_EDITABLE);
    });
}

std::optional<int> AtspiAccessibility::caret(const Element& element)
{
    return m_worker->call<std::optional<int>>(std::nullopt, [=, this]() -> std::optional<int> {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return std::nullopt;
        AtspiText* text = atspi_accessible_get_text_iface(accessible);
        if (!text)
            return std::nullopt;
        std::optional<int> offset;
        GError* error = nullptr;
        const int selections = atspi_text_get_n_selections(text, &error);
        // Only the first selection counts, by its start: with characters 5 to 9 selected the
        // answer is 5, wherever in the selection the caret stands.
        if (!failed(error) && selections > 0) {
            if (AtspiRange* range = atspi_text_get_selection(text, 0, &error); !failed(error) && range) {
                offset = range->start_offset;
                g_free(range);
            }
        }
        // Reached without a selection and also when reading it failed. A negative caret offset
        // leaves the answer at none.
        if (!offset) {
            const int caret = atspi_text_get_caret_offset(text, &error);
            if (!failed(error) && caret >= 0)
                offset = caret;
        }
        g_object_unref(text);
        return offset;
    });
}

std::optional<QString> AtspiAccessibility::text(const Element& element, int start, int end)
{
    return m_worker->call<std::optional<QString>>(std::nullopt, [=, this]() -> std::optional<QString> {
        AtspiAccessible* accessible = m_worker->resolve(element);
        // An `end` of -1 is below any accepted `start` and is refused, so the bus's meaning of "to
        // the end" cannot be reached from here. Equal offsets pass.
        if (!accessible || start < 0 || end < start)
            return std::nullopt;
        AtspiText* text = atspi_accessible_get_text_iface(accessible);
        if (!text)
            return std::nullopt;
        GError* error = nullptr;
        gchar* range = atspi_text_get_text(text, start, end, &error);
        g_object_unref(text);
        if (failed(error))
            return std::nullopt;
        return adopt(range);
    });
}

QList<AccessibleElement> AtspiAccessibility::children(const Element& element)
{
    return m_worker->call<QList<Element>>({}, [=, this] {
        QList<Element> children;
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return children;
        const int count = m_worker->childCount(accessible);
        for (int i = 0; i < count; ++i) {
            // Each child enters the table, so it can be asked about next. Children that cannot be
            // read are skipped: the list may be shorter than the count, and a position in it need
            // not be the child's index.
            if (auto child = m_worker->remember(m_worker->child(accessible, i)))
                children.append(*child);
        }
        return children;
    });
}

std::optional<AccessibleElement> AtspiAccessibility::parent(const Element& element)
{
    return m_worker->call<std::optional<Element>>(std::nullopt, [=, this]() -> std::optional<Element> {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return std::nullopt;
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(accessible, &error);
        if (failed(error))
            return std::nullopt;
        // A null parent, as at the top of a tree, passes through remember() as none.
        return m_worker->remember(parent);
    });
}

std::optional<qint64> AtspiAccessibility::pid(const Element& element)
{
    return m_worker->call<std::optional<qint64>>(std::nullopt, [=, this]() -> std::optional<qint64> {
        AtspiAccessible* accessible = m_worker->resolve(element);
        if (!accessible)
            return std::nullopt;
        return m_worker->pidOf(accessible);
    });
}

std::optional<AccessibleElement> AtspiAccessibility::application(qint64 pid)
{
    // The inner call gives an owned reference or null, and remember() accepts both.
    return m_worker->call<std::optional<Element>>(
        std::nullopt, [=, this]() -> std::optional<Element> { return m_worker->remember(m_worker->application(pid)); });
}

QString AtspiAccessibility::name(const Element& element)
{
    return m_worker->call<QString>({}, [=, this] { return m_worker->read(element, &atspi_accessible_get_name); });
}

QString AtspiAccessibility::description(const Element& element)
{
    return m_worker->call<QString>(
        {}, [=, this] { return m_worker->read(element, &atspi_accessible_get_description); });
}

AccessibleStates AtspiAccessibility::states(const Element& element)
{
    return m_worker->call<AccessibleStates>({}, [=, this]() -> AccessibleStates {
        AtspiAccessible* accessible = m_worker->resolve(element);
        return accessible ? m_worker->states(accessible) : AccessibleStates {};
    });
}

std::optional<QRect> AtspiAccessibility::extents(const Element& element)
{
    return m_worker->call<std::optional<QRect>>(std::nullopt, [=, this]() -> std::optional<QRect> {
        AtspiAccessible* accessible = m_worker->resolve(element);
        // Null both for an unknown element and for one without a place on the screen.
        AtspiComponent* component = accessible ? atspi_accessible_get_component_iface(accessible) : nullptr;
        if (!component)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        if (failed(error) || !rect)
            return std::nullopt;
        // Built from position and size, so by QRect's convention x 10 and width 100 give a right()
        // of 109. The values are copied before the rectangle is freed.
        const QRect extents(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
        return extents;
    });
}

} // namespace veltrin::platform
