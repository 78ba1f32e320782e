#include "platform/clipboard/XWaylandHanding.hpp"

#include "platform/core/Log.hpp"
#include "platform/windows/DisplayLoss.hpp"

#include <atomic>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace veltrin::platform {

// A connection to XWayland that hears every new owner of one selection.
// Used under the owner's m_writing only.
class XWaylandHanding::Watch {
public:
    static std::unique_ptr<Watch> open(Selection selection, const QByteArray& name)
    {
        Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
        if (!display)
            return nullptr;
        int eventBase = 0;
        int errorBase = 0;
        if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<Watch>(new Watch(display, selection, eventBase + XFixesSelectionNotify));
    }

    ~Watch()
    {
        // Xlib keeps a broken display locked by the thread that met the break.
        if (!m_broken)
            XCloseDisplay(m_display);
    }

    // Whether an X11 application is in front: an X window has the keyboard's
    // focus (sway leaves XWayland's focus None while a native window has
    // it), and not one of the window manager's own (KWin keeps the focus on a
    // 1x1 window of its own meanwhile): the manager is the client that made
    // the window _NET_SUPPORTING_WM_CHECK names.
    [[nodiscard]] bool isApplicationFocused()
    {
        if (m_broken)
            return false;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        if (focus == None || focus == PointerRoot)
            return false;
        const Window manager = windowManager();
        return manager == None || (focus & ~m_idMask) != (manager & ~m_idMask);
    }

    // Forgets the owners heard so far.
    void drain()
    {
        while (!m_broken && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    // Waits until the selection has a new owner, at most until `deadline`.
    [[nodiscard]] bool awaitNewOwner(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            while (!m_broken && XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != m_notify)
                    continue;
                const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                if (notify.subtype == XFixesSetSelectionOwnerNotify && notify.selection == m_selection
                    && notify.owner != None)
                    return true;
            }
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (m_broken || left <= 0)
                return false;
            pollfd connection { ConnectionNumber(m_display), POLLIN, 0 };
            (void)poll(&connection, 1, int(left));
        }
    }

private:
    Watch(Display* display, Selection selection, int notify)
        : m_display(display)
        , m_notify(notify)
        , m_selection(XInternAtom(display, selection == Selection::primary ? "PRIMARY" : "CLIPBOARD", False))
        , m_managerCheck(XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False))
        , m_idMask(xcb_get_setup(XGetXCBConnection(display))->resource_id_mask)
    {
        DisplayLoss::survive(m_display, m_broken);
        XFixesSelectSelectionInput(
            m_display, DefaultRootWindow(m_display), m_selection, XFixesSetSelectionOwnerNotifyMask);
        XSync(m_display, False);
    }

    // The window manager's check window; None without a manager.
    Window windowManager()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        Window manager = None;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), m_managerCheck, 0, 1, False, XA_WINDOW, &type,
                &format, &count, &after, &value)
                == Success
            && type == XA_WINDOW && format == 32 && count == 1)
            manager = *reinterpret_cast<const Window*>(value);
        if (value)
            XFree(value);
        return manager;
    }

    Display* const m_display;
    const int m_notify; // the XFixes selection notification's event type
    const Atom m_selection;
    const Atom m_managerCheck;
    const XID m_idMask; // the bits of a resource's id within its client's range
    std::atomic<bool> m_broken = false;
};

XWaylandHanding::XWaylandHanding(
    std::unique_ptr<SystemClipboard> dataControl, Selection selection, const QByteArray& display)
    : m_dataControl(std::move(dataControl))
    , m_watch(Watch::open(selection, display))
{
}

XWaylandHanding::~XWaylandHanding() = default;

std::optional<qint64> XWaylandHanding::write(const ClipboardContents& contents)
{
    const std::lock_guard lock(m_writing);
    // Only an X11 application in front pastes from XWayland's selection: a
    // compositor may hand it on only to one (KWin does).
    if (!m_watch || !m_watch->isApplicationFocused())
        return m_dataControl->write(contents);
    m_watch->drain();
    const auto deadline = std::chrono::steady_clock::now() + handOverPatience;
    const auto written = m_dataControl->write(contents);
    if (!written || contents.isEmpty())
        return written;
    if (!m_watch->awaitNewOwner(deadline) && !m_toldMiss) {
        m_toldMiss = true;
        Log(QStringLiteral("clipboard"))
            .notice(QStringLiteral("XWayland's selection got no new owner within %1 ms of our write: an X11 "
                                   "application may paste what it held before")
                        .arg(handOverPatience.count()));
    }
    return written;
}

} // namespace veltrin::platform
