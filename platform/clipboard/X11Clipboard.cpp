/*
 * Serves one X11 selection from a thread that has its own display connection. Reads, writes and
 * change counts are posted to that thread through Connection::call(), which blocks for the result,
 * so the contents and the ownership state need no lock; just the task queue has one. The thread
 * alternates between events and tasks, and a task that must wait does so in await(), which goes on
 * handling events, so other clients are answered meanwhile. X11Clipboard::handOver() has to run
 * before destruction if a keeper is to get the contents, since the destructor tries a clipboard
 * manager and nothing else.
 */
#include "platform/clipboard/X11Clipboard.hpp"

#include "platform/clipboard/SelectionKeeper.hpp"
#include "platform/core/Log.hpp"
#include "platform/windows/DisplayLoss.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Errors about windows that vanished mid-transfer are expected; Xlib's
// default handler would end the process.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// A conversion's outcome: the data, nothing (the owner had none), or stopped.
struct Converted {
    // Empty with `stopped` false covers both a refusal and an owner that did not answer in time;
    // read() then skips the type, whereas `stopped` ends the whole read.
    std::optional<QByteArray> data;
    bool stopped = false;
};

// Xlib returns 16-bit items as an array of short and 32-bit items as an array of long, whatever
// the size of a long. Each item is narrowed to its true width here: three atoms take 24 bytes in
// Xlib's buffer on a 64-bit system and 12 bytes in the result, which is the layout read() expects.
// An unknown format gives no bytes.
QByteArray bytesOf(const unsigned char* items, int format, unsigned long count)
{
    if (format == 8)
        return QByteArray(reinterpret_cast<const char*>(items), qsizetype(count));
    QByteArray bytes;
    if (format == 16) {
        const auto* shorts = reinterpret_cast<const short*>(items);
        for (unsigned long i = 0; i < count; ++i) {
            const auto value = quint16(shorts[i]);
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    } else if (format == 32) {
        const auto* longs = reinterpret_cast<const long*>(items);
        for (unsigned long i = 0; i < count; ++i) {
            const auto value = quint32(longs[i]);
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
    return bytes;
}

} // namespace

class X11Clipboard::Connection {
public:
    Connection(Selection selection, const QByteArray& name, Handing handing)
        : m_handing(handing)
    {
        // The handler belongs to the whole process, not to one display, so it also covers errors
        // on other connections.
        XSetErrorHandler(ignoreErrors);
        m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
        if (!m_display)
            return;
        DisplayLoss::survive(m_display, m_broken);
        int eventBase = 0;
        int errorBase = 0;
        // The extension's event numbers are assigned by the server, so they have to be asked for.
        // Without the extension m_fixesEvent stays 0, and the notices are neither requested below
        // nor looked for in handle().
        if (XFixesQueryExtension(m_display, &eventBase, &errorBase))
            m_fixesEvent = eventBase + XFixesSelectionNotify;
        XSetWindowAttributes attributes {};
        // The window is never mapped. It is there to own the selection, to be the requestor of
        // conversions and to carry m_property; now() and the chunked part of convert() both wait
        // for property events on it, so the mask is needed from the start.
        attributes.event_mask = PropertyChangeMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
            CopyFromParent, CWEventMask, &attributes);
        m_primary = selection == Selection::primary;
        m_clipboard = atom(m_primary ? "PRIMARY" : "CLIPBOARD");
        m_targets = atom("TARGETS");
        m_timestamp = atom("TIMESTAMP");
        m_multiple = atom("MULTIPLE");
        m_incr = atom("INCR");
        m_atomPair = atom("ATOM_PAIR");
        // Clipboard managers keep CLIPBOARD only; the primary selection ends with its owner.
        if (selection == Selection::clipboard)
            m_manager = atom("CLIPBOARD_MANAGER");
        m_saveTargets = atom("SAVE_TARGETS");
        m_property = atom("VELTRIN_CLIPBOARD");
        for (const char* text : { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT" })
            m_text.push_back(text);
        for (const char* meta :
            { "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY" })
            m_meta.push_back(atom(meta));
        if (m_fixesEvent)
            XFixesSelectSelectionInput(m_display, m_window, m_clipboard,
                XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                    | XFixesSelectionClientCloseNotifyMask);
        // Large data goes in chunks a little below the largest request.
        m_chunk = std::max<long>(4096, XMaxRequestSize(m_display) * 4 - 1024);
        XFlush(m_display);
        // Lets call() interrupt a poll() that is waiting for the display. Non-blocking, because
        // run() reads it after each round whether or not anybody wrote to it.
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started last, when all the state it uses is set up; from here on the display is used on
        // that thread.
        m_thread = std::thread([this] { run(); });
    }

    ~Connection()
    {
        if (!m_display)
            return;
        // The contents go to a clipboard manager if one runs, and the loop is told to quit in the
        // same task, so nothing is lost between the two. What handOver() returns is dropped: no
        // keeper is started from here.
        call<bool>(false, [this] {
            (void)handOver();
            m_quit = true;
            return true;
        });
        m_thread.join();
        close(m_wake);
        // Xlib keeps a broken display locked by the thread that met the
        // break, which has ended: the display is left as it is.
        if (m_broken)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    // Callable from any thread: m_display is set in the constructor and not changed later, and
    // m_broken is atomic.
    [[nodiscard]] bool connected() const { return m_display != nullptr && !m_broken; }
    [[nodiscard]] bool lost() const { return m_broken; }
    // The display's name as the server was reached.
    [[nodiscard]] QString displayName() const
    {
        return m_display ? QString::fromLocal8Bit(DisplayString(m_display)) : QString();
    }

    // Runs `work` on the connection's thread and waits for its result.
    template <class R> R call(R fallback, std::function<R()> work)
    {
        if (!m_display)
            return fallback;
        // Lives on the caller's stack and is queued by reference, which works because the caller
        // stays blocked in get() below. For the same reason call() must not be used on the
        // connection's own thread: it would wait for a task that only this thread can run.
        std::packaged_task<R()> task(std::move(work));
        auto result = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back([&task] { task(); });
        }
        const quint64 one = 1;
        // Written after the task is queued, so that the thread finds it once awake. Several writes
        // add up in the counter and are cleared by one read, which is enough because runTasks()
        // empties the whole queue.
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
        return result.get();
    }

    // On the connection's thread from here on.

    qint64 change()
    {
        if (m_broken)
            return m_change;
        // The round trip brings in every event the server had sent up to now, and drain() counts
        // the owner changes among them before the count is returned.
        XSync(m_display, False);
        drain();
        return m_change;
    }

    // Works in two steps: TARGETS asks the owner for its list of types, then each type is
    // converted in turn. Events are drained first, so that m_owner is current; our own contents
    // are returned directly, without a conversion sent to ourselves.
    std::optional<ClipboardContents> read(const std::function<bool()>& stop)
    {
        if (m_broken)
            return std::nullopt;
        XSync(m_display, False);
        drain();
        if (m_owner) {
            // Calls `stop` once per entry, as a read from another client would, and gives up at
            // the first yes.
            if (std::any_of(m_contents.begin(), m_contents.end(), [&](const auto&) { return stop(); }))
                return std::nullopt;
            return m_contents;
        }
        if (XGetSelectionOwner(m_display, m_clipboard) == None)
            return ClipboardContents {};
        if (stop())
            return std::nullopt;
        const Converted targets = convert(m_targets, stop);
        // An owner that never said what it offers: nothing tells what it holds.
        if (targets.stopped || !targets.data)
            return std::nullopt;
        ClipboardContents contents;
        std::vector<Atom> offered;
        // The reply is a list of atoms that bytesOf() has packed to four bytes each.
        const auto* values = reinterpret_cast<const quint32*>(targets.data->constData());
        for (qsizetype i = 0; i < targets.data->size() / qsizetype(sizeof(quint32)); ++i) {
            const Atom target = values[i];
            // Leaves out the targets that are requests to the owner and not data, such as
            // TIMESTAMP or DELETE, and any type that is listed twice.
            if (target != None && std::find(m_meta.begin(), m_meta.end(), target) == m_meta.end()
                && std::find(offered.begin(), offered.end(), target) == offered.end())
                offered.push_back(target);
        }
        for (const Atom target : offered) {
            if (stop())
                return std::nullopt;
            const Converted converted = convert(target, stop);
            if (converted.stopped)
                return std::nullopt;
            if (converted.data)
                contents.append({ name(target), *converted.data });
        }
        // An owner that gave none of the types it offered reads as a failure,
        // never as an empty clipboard.
        if (contents.isEmpty() && !offered.empty())
            return std::nullopt;
        return contents;
    }

    // Takes the selection with a real server time, checks that the server agreed, and only then
    // replaces the stored contents. A refused write thus leaves the previous contents and the
    // count of our writes as they were.
    std::optional<qint64> write(const ClipboardContents& contents)
    {
        if (m_broken)
            return std::nullopt;
        const Time time = now();
        if (contents.isEmpty()) {
            if (m_owner)
                XSetSelectionOwner(m_display, m_clipboard, None, time);
            m_owner = false;
            m_contents.clear();
            m_outgoing.clear();
            return ++m_change;
        }
        XSetSelectionOwner(m_display, m_clipboard, m_window, time);
        // The server ignores, without an error, a request whose time is older than the last change
        // of owner, so asking who owns the selection is the way to find out.
        if (XGetSelectionOwner(m_display, m_clipboard) != m_window)
            return std::nullopt;
        // Owner, time and contents have to be in place before the wait below, since requests are
        // answered from them while it runs.
        m_owner = true;
        m_ownedAt = time;
        m_contents = contents;
        m_outgoing.clear();
        if (m_handing == Handing::compositor && holdsText(contents))
            awaitTakeOver();
        return ++m_change;
    }

private:
    // A large value being sent by INCR, one chunk per deletion of the property.
    struct Outgoing {
        // A requestor may run several transfers at once, so window and property together identify
        // one.
        Window requestor;
        Atom property;
        Atom type;
        QByteArray data;
        // Bytes already sent; when it reaches the size of the data, the next chunk is the empty
        // one that ends the transfer.
        qsizetype offset = 0;
    };

    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    bool holdsText(const ClipboardContents& contents) const
    {
        return std::any_of(contents.begin(), contents.end(), [this](const ClipboardEntry& entry) {
            return std::find(m_text.begin(), m_text.end(), entry.type) != m_text.end();
        });
    }

    // Answers every request meanwhile, until another client asked for the
    // data of one of our types (the compositor took the selection over), we
    // lost the selection, or the patience ran out.
    void awaitTakeOver()
    {
        // Cleared first, because an earlier write may have left it set. answer() sets it only
        // while m_awaitingTakeOver is true, and await() notices it after the queued events are
        // handled.
        m_takenOver = false;
        m_awaitingTakeOver = true;
        (void)await([](const XEvent&) { return false; }, [this] { return m_takenOver || !m_owner; },
            X11Clipboard::takeOverPatience);
        m_awaitingTakeOver = false;
        if (m_takenOver || !m_owner || m_toldNoTakeOver)
            return;
        m_toldNoTakeOver = true;
        Log(QStringLiteral("clipboard"))
            .notice(QStringLiteral("the compositor did not take the clipboard over within %1 ms of our write; "
                                   "pasting all the same (later misses are not logged)")
                        .arg(X11Clipboard::takeOverPatience.count()));
    }

    QByteArray name(Atom atom) const
    {
        char* text = XGetAtomName(m_display, atom);
        QByteArray name(text ? text : "");
        if (text)
            XFree(text);
        return name;
    }

    // Each round handles the events, then the tasks, and sleeps only when neither is left. A task
    // may itself handle events through await(), but other tasks wait until it has returned.
    void run()
    {
        while (!m_quit) {
            drain();
            runTasks();
            if (m_quit)
                break;
            // A broken connection reads as ready for ever: only the tasks wake the thread then.
            pollfd fds[2] = { { m_wake, POLLIN, 0 }, { ConnectionNumber(m_display), POLLIN, 0 } };
            // XPending() is asked before sleeping because Xlib may already have read events into
            // its own queue during a task; the socket would then stay silent and poll() would
            // sleep over them. The flush sends out requests that would otherwise sit in the buffer
            // for the length of the sleep.
            if (m_broken)
                poll(fds, 1, -1);
            else if (XFlush(m_display); XPending(m_display) == 0)
                poll(fds, 2, -1);
            quint64 count = 0;
            [[maybe_unused]] const auto taken = ::read(m_wake, &count, sizeof count);
        }
    }

    void runTasks()
    {
        for (;;) {
            std::function<void()> task;
            {
                // The lock covers only the removal from the queue, so other threads can add tasks
                // while a long one runs.
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    void drain()
    {
        while (!m_broken && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event);
        }
    }

    // Waits for the next event that `wanted` accepts, handling every other
    // one; none when `patience` passes without it or `stop` says so.
    template <class Wanted>
    std::optional<XEvent> await(Wanted wanted, const std::function<bool()>& stop, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (m_broken)
                return std::nullopt;
            // Queued events are handled before `stop` and the deadline are looked at, so an event
            // that has already come is accepted even when the time is just up.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (wanted(event))
                    return event;
                handle(event);
            }
            if (stop() || Clock::now() >= deadline)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
            // Sleeps 10 ms at most, so that `stop` is asked often: 500 ms left gives 10, and less
            // than 1 ms left rounds to 0 and gives 1, which avoids a busy loop near the deadline.
            poll(&fd, 1, int(std::clamp<long>(left.count() + 1, 1, 10)));
        }
    }

    // A server time, from a property change of our own window.
    Time now()
    {
        // Appending zero bytes changes nothing in the property, yet the server still reports it
        // with a PropertyNotify that carries its time.
        XChangeProperty(m_display, m_window, m_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
        const auto event = await(
            [this](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_property;
            },
            [] { return false; }, std::chrono::seconds(2));
        // CurrentTime is 0, so if no event came, the comparisons with m_ownedAt in answer() and
        // handle() accept any time.
        return event ? event->xproperty.time : CurrentTime;
    }

    // Asks the owner to store one target in our property and waits for its notice. Small data is
    // taken at once; a property of type INCR announces that the data will follow in chunks, each
    // written after we have deleted the one before, until an empty chunk ends it.
    Converted convert(Atom target, const std::function<bool()>& stop)
    {
        // Removes what an earlier conversion may have left, so that take() cannot return old data
        // for this target.
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
        XFlush(m_display);
        const auto notified = await(
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == m_window
                    && e.xselection.selection == m_clipboard && e.xselection.target == target;
            },
            stop, X11Clipboard::patience);
        // await() gives the same empty result for a stop and for a timeout, so `stop` is asked
        // again to tell them apart.
        if (!notified)
            return { std::nullopt, stop() };
        // The owner's way of saying that it cannot supply this target.
        if (notified->xselection.property == None)
            return {};
        Atom type = None;
        QByteArray data;
        if (!take(type, data))
            return {};
        // For INCR the property just taken holds a size and not data, so it is dropped and `whole`
        // starts empty. The patience starts anew for each chunk, so it limits the silence between
        // chunks and not the whole transfer.
        if (type != m_incr)
            return { data, false };
        QByteArray whole;
        for (;;) {
            // The deletion by take() asked for the next chunk.
            const auto chunk = await(
                [this](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_property
                        && e.xproperty.state == PropertyNewValue;
                },
                stop, X11Clipboard::patience);
            if (!chunk)
                return { std::nullopt, stop() };
            if (!take(type, data))
                return {};
            // The empty chunk is the regular end; a transfer that stops without it returns
            // nothing, not the part received so far.
            if (data.isEmpty())
                return { whole, false };
            whole += data;
            if (stop())
                return { std::nullopt, true };
        }
    }

    // Reads and deletes our property.
    bool take(Atom& type, QByteArray& data)
    {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* items = nullptr;
        // The True argument deletes the property once it has been read, and during a chunked
        // transfer that deletion is the signal the owner waits for. A missing property still
        // counts as success for Xlib, with a type of None, which the last line turns into false.
        if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                &count, &after, &items)
            != Success)
            return false;
        data = items ? bytesOf(items, format, count) : QByteArray();
        if (items)
            XFree(items);
        return type != None;
    }

    // The common place for events that no await() has claimed. It keeps the change count and the
    // ownership up to date, answers requests and moves chunked transfers on, and so it must be
    // reached from every wait.
    void handle(const XEvent& event)
    {
        if (m_fixesEvent && event.type == m_fixesEvent) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection != m_clipboard)
                return;
            // Our own writes are counted when made; losing ownership comes as SelectionClear.
            if (notify.owner == m_window || (notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner == None))
                return;
            ++m_change;
            return;
        }
        switch (event.type) {
        case SelectionClear:
            // A clear older than our latest ownership concerns an earlier one and is ignored. Only
            // the flag changes: transfers already begun hold their own data and go on to their
            // end.
            if (event.xselectionclear.selection == m_clipboard && event.xselectionclear.time >= m_ownedAt)
                m_owner = false;
            return;
        case SelectionRequest:
            answer(event.xselectionrequest);
            return;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete)
                sendNextChunk(event.xproperty.window, event.xproperty.atom);
            return;
        default:
            return;
        }
    }

    // Sends a reply in every case, since the requestor waits for one; a property of None tells it
    // that the request was refused.
    void answer(const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = m_display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Older clients may leave the property out, and the convention is then to use the target's
        // atom as the property.
        const Atom property = request.property == None ? request.target : request.property;
        // A request dated before we became the owner was meant for the previous one, so it is
        // refused; CurrentTime carries no date and is accepted.
        if (m_owner && request.selection == m_clipboard && (request.time == CurrentTime || request.time >= m_ownedAt)) {
            if (request.target == m_multiple)
                reply.property = serveMultiple(request.requestor, property) ? property : None;
            else
                reply.property = serve(request.requestor, request.target, property) ? property : None;
            // Asking what we offer does not yet show that the data was taken, so the targets in
            // m_meta do not count. For the primary selection a request for TARGETS is enough.
            if (m_awaitingTakeOver && request.requestor != m_window && reply.property != None
                && (std::find(m_meta.begin(), m_meta.end(), request.target) == m_meta.end()
                    || (m_primary && request.target == m_targets)))
                m_takenOver = true;
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    // Writes one target into the requestor's property and returns false when we do not hold it.
    // answer() sends the notice afterwards, so the property is filled before the requestor looks
    // at it. serveMultiple() uses this once per pair.
    bool serve(Window requestor, Atom target, Atom property)
    {
        if (target == m_targets) {
            // Xlib takes 32-bit items as an array of long, so the atoms are stored as long. With
            // two entries held, five atoms go out: these three and one for each entry.
            std::vector<long> atoms { long(m_targets), long(m_timestamp), long(m_multiple) };
            for (const auto& entry : std::as_const(m_contents))
                atoms.push_back(long(atom(entry.type.constData())));
            XChangeProperty(m_display, requestor, property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
            return true;
        }
        if (target == m_timestamp) {
            const long time = long(m_ownedAt);
            XChangeProperty(m_display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&time), 1);
            return true;
        }
        const QByteArray wanted = name(target);
        const auto entry = std::find_if(
            m_contents.cbegin(), m_contents.cend(), [&](const auto& entry) { return entry.type == wanted; });
        if (entry == m_contents.cend())
            return false;
        // Data of up to m_chunk bytes fits into one request; anything larger goes by INCR, with
        // its size announced first.
        if (entry->data.size() <= m_chunk) {
            XChangeProperty(m_display, requestor, property, target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(entry->data.constData()), int(entry->data.size()));
            return true;
        }
        // Must come before the property is written: the requestor may delete it at once, and
        // without this mask we would not hear of the deletion that asks for the first chunk.
        XSelectInput(m_display, requestor, PropertyChangeMask);
        const long size = long(entry->data.size());
        XChangeProperty(m_display, requestor, property, m_incr, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&size), 1);
        // A new request for the same window and property replaces an unfinished transfer;
        // otherwise sendNextChunk() would find the old one first.
        std::erase_if(m_outgoing, [&](const auto& o) { return o.requestor == requestor && o.property == property; });
        m_outgoing.push_back({ requestor, property, target, entry->data });
        return true;
    }

    // The property holds pairs of target and property. Each pair is served by itself, and the list
    // is written back with None in place of the property for those that failed: with text held and
    // no image, { text, P, image, Q } comes back as { text, P, image, None }.
    bool serveMultiple(Window requestor, Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* items = nullptr;
        if (XGetWindowProperty(m_display, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                &count, &after, &items)
                != Success
            || !items || format != 32) {
            if (items)
                XFree(items);
            return false;
        }
        std::vector<long> pairs(reinterpret_cast<long*>(items), reinterpret_cast<long*>(items) + count);
        XFree(items);
        // The i + 1 bound leaves out a last target that has no property beside it.
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            if (!serve(requestor, Atom(pairs[i]), Atom(pairs[i + 1])))
                pairs[i + 1] = None;
        }
        XChangeProperty(m_display, requestor, property, m_atomPair, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(pairs.data()), int(pairs.size()));
        return true;
    }

    // Called for each deletion of a property, which is the requestor's request for more. With
    // chunks of 261116 bytes, data of 600000 bytes goes out as 261116, 261116, 77768 and then 0.
    void sendNextChunk(Window requestor, Atom property)
    {
        const auto transfer = std::find_if(m_outgoing.begin(), m_outgoing.end(),
            [&](const auto& o) { return o.requestor == requestor && o.property == property; });
        // Deletions that belong to no transfer end here, among them those that take() makes on our
        // own window.
        if (transfer == m_outgoing.end())
            return;
        const qsizetype length = std::min<qsizetype>(m_chunk, transfer->data.size() - transfer->offset);
        XChangeProperty(m_display, requestor, property, transfer->type, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(transfer->data.constData() + transfer->offset), int(length));
        transfer->offset += length;
        // The empty chunk has just been written and tells the requestor that the data is complete,
        // so the transfer can be forgotten.
        if (length == 0)
            m_outgoing.erase(transfer);
        XFlush(m_display);
    }

public:
    // Gives our contents to a running clipboard manager before we go; on the
    // connection's thread. Answers what we still own when no manager took it.
    std::optional<ClipboardContents> handOver()
    {
        // None means that nothing is left to save, either because we own nothing or, further down,
        // because a manager has it.
        if (m_broken || !m_owner)
            return std::nullopt;
        if (m_manager == None || XGetSelectionOwner(m_display, m_manager) == None)
            return m_contents;
        // The types to be saved, left in our property for the manager to read along with the
        // SAVE_TARGETS request.
        std::vector<long> atoms;
        for (const auto& entry : std::as_const(m_contents))
            atoms.push_back(long(atom(entry.type.constData())));
        XChangeProperty(m_display, m_window, m_property, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        XConvertSelection(m_display, m_manager, m_saveTargets, m_property, m_window, CurrentTime);
        XFlush(m_display);
        // The manager reads every type from us meanwhile; each request it
        // makes is progress, and a manager that stops asking is given up on.
        for (;;) {
            // Reset on each round, so every request by a client gives the manager another second;
            // one second without a request or an answer ends the wait. `wanted` merely notes the
            // request and returns false, which leaves handle() to answer it.
            bool progressed = false;
            const auto saved = await(
                [&](const XEvent& e) {
                    if (e.type == SelectionRequest)
                        progressed = true;
                    return e.type == SelectionNotify && e.xselection.selection == m_manager;
                },
                [&] { return progressed; }, std::chrono::seconds(1));
            // A manager that refused (no property in its answer) saved nothing.
            if (saved)
                return saved->xselection.property == None ? std::optional(m_contents) : std::nullopt;
            if (!progressed)
                return m_contents;
        }
    }

private:
    const Handing m_handing;
    Display* m_display = nullptr;
    // The display's connection broke: no call reaches it any more.
    std::atomic<bool> m_broken { false };
    Window m_window = None;
    // The full event number of an XFixes selection notice; 0 when the extension is missing.
    int m_fixesEvent = 0;
    Atom m_clipboard = None, m_targets = None, m_timestamp = None, m_multiple = None, m_incr = None, m_atomPair = None,
         m_manager = None, m_saveTargets = None, m_property = None;
    // Targets that ask something of the owner and are not types of data; read() leaves them out.
    std::vector<Atom> m_meta;
    bool m_primary = false; // the selection is PRIMARY, not CLIPBOARD
    std::vector<QByteArray> m_text; // the types of text
    // Bytes per request. XMaxRequestSize() counts in units of four bytes, so 65535 units give
    // 262140 - 1024 = 261116, the rest being room for the request's header.
    long m_chunk = 4096;
    int m_wake = -1;
    std::thread m_thread;

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex

    // Touched only on the connection's thread.
    bool m_quit = false;
    bool m_owner = false;
    bool m_awaitingTakeOver = false;
    bool m_takenOver = false; // another client read our data while awaited
    bool m_toldNoTakeOver = false;
    // The server time of our last successful write, which requests and clears are compared with.
    Time m_ownedAt = CurrentTime;
    // Kept after the selection is lost, so it is valid as the clipboard's contents only while
    // m_owner is true.
    ClipboardContents m_contents;
    std::vector<Outgoing> m_outgoing;
    // Moves for our own writes in write() and for other owners in handle(), and never goes back.
    qint64 m_change = 0;
};

X11Clipboard::X11Clipboard(const QByteArray& display)
    : X11Clipboard(Selection::clipboard, display)
{
}

// The keeper's arguments use the display name reported by the open connection, which is also right
// when `display` is empty and the default was used. m_connection therefore has to be declared
// before m_keeperArguments in the class, as members are initialised in that order.
X11Clipboard::X11Clipboard(Selection selection, const QByteArray& display, Handing handing, QString keeper)
    : m_connection(std::make_unique<Connection>(selection, display, handing))
    , m_keeper(std::move(keeper))
    , m_keeperArguments { handing == Handing::compositor ? QStringLiteral("x11-handed") : QStringLiteral("x11"),
        m_connection->displayName(),
        selection == Selection::primary ? QStringLiteral("primary") : QStringLiteral("clipboard") }
{
}

X11Clipboard::~X11Clipboard() = default;

qint64 X11Clipboard::change()
{
    return m_connection->call<qint64>(0, [this] { return m_connection->change(); });
}

std::optional<ClipboardContents> X11Clipboard::read(const std::function<bool()>& stop)
{
    return m_connection->call<std::optional<ClipboardContents>>(std::nullopt, [&] { return m_connection->read(stop); });
}

std::optional<qint64> X11Clipboard::write(const ClipboardContents& contents)
{
    return m_connection->call<std::optional<qint64>>(std::nullopt, [&] { return m_connection->write(contents); });
}

QString X11Clipboard::name() const
{
    return QStringLiteral("X11 selections");
}

// Tries a keeper first and falls back to write() when there is nothing to keep, no display, no
// keeper program, or the program is about to end. A keeper that did not take the selection also
// leads to write(), so the contents are still put on the clipboard by this process.
std::optional<qint64> X11Clipboard::keep(const ClipboardContents& contents)
{
    if (contents.isEmpty() || !m_connection->connected() || m_keeper.isEmpty() || endingSoon())
        return write(contents);
    if (!SelectionKeeper::hand(m_keeper, m_keeperArguments, contents))
        return write(contents);
    // The keeper's ownership is counted as any other owner's.
    return change();
}

// Asks a clipboard manager first, on the connection's thread, and gives a keeper what is left. The
// keeper is started from the calling thread, so the connection stays free to answer requests until
// the selection has changed hands.
void X11Clipboard::handOver()
{
    const auto left = m_connection->call<std::optional<ClipboardContents>>(
        std::nullopt, [this] { return m_connection->handOver(); });
    if (left && !left->isEmpty() && !m_keeper.isEmpty())
        (void)SelectionKeeper::hand(m_keeper, m_keeperArguments, *left);
}

QString X11Clipboard::failure()
{
    if (m_connection->connected())
        return {};
    // lost() separates a connection that broke later from a display that could never be opened.
    return m_connection->lost() ? QStringLiteral("The X display's connection broke: its clipboard cannot be used.")
                                : QStringLiteral("There is no X display whose clipboard could be used.");
}

} // namespace veltrin::platform
