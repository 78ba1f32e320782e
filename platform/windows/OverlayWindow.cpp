/*
 * Prepares windows that lie over all others on X11 and tells when their place on top may be lost.
 * The free functions set flags, input region and shape, sending their requests over Qt's own
 * connection or leaving them to Qt. StackWatch instead listens on a private connection: its
 * constructor selects the root window's events, a socket notifier calls read() when data arrives,
 * and read() emits restacked() once for each batch that holds a foreign change.
 */
#include "platform/windows/OverlayWindow.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace veltrin::platform {

namespace {

xcb_connection_t* qtConnection()
{
    // Null when Qt runs on another platform than X11, such as Wayland; the callers then do
    // nothing.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool hasShape(xcb_connection_t* connection)
{
    // The answer is cached and owned by xcb, so it must not be freed.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape && shape->present;
}

std::vector<xcb_rectangle_t> pixels(const QWindow& window, const QRegion& region)
{
    const double scale = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& r : region) {
        // Rounds outward, so a pixel that is partly covered counts. At scale 1.5, x 1 and width 3
        // span 1.5 to 6, which becomes x 1 and width 5.
        const QRect p = QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale).toAlignedRect();
        rectangles.push_back({ static_cast<int16_t>(p.x()), static_cast<int16_t>(p.y()),
            static_cast<uint16_t>(p.width()), static_cast<uint16_t>(p.height()) });
    }
    return rectangles;
}

} // namespace

void makeOverlay(QWindow& window, bool input)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    if (!input)
        flags |= Qt::WindowTransparentForInput;
    window.setFlags(flags);
    QSurfaceFormat format = window.format();
    format.setAlphaBufferSize(8);
    window.setFormat(format);
}

void setInputRegion(QWindow& window, const QRegion& region)
{
    xcb_connection_t* connection = qtConnection();
    if (!connection || !hasShape(connection))
        return;
    const std::vector<xcb_rectangle_t> rectangles = pixels(window, region);
    // SET replaces the earlier region rather than adding to it, so an empty list leaves no place
    // that takes input. winId() creates the native window if there is none yet.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
        static_cast<xcb_window_t>(window.winId()), 0, 0, static_cast<uint32_t>(rectangles.size()), rectangles.data());
    // xcb only queues the request; without the flush it could wait until something else is sent.
    xcb_flush(connection);
}

// To Qt an empty mask means no mask, so an empty region draws the whole window, just as none does.
void setShape(QWindow& window, const std::optional<QRegion>& region)
{
    // Qt sends the bounding shape itself, in device pixels.
    window.setMask(region.value_or(QRegion()));
}

void raise(QWindow& window)
{
    if (qtConnection())
        window.raise();
}

struct StackWatch::Connection {
    xcb_connection_t* xcb = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<quint32> ignored;

    ~Connection()
    {
        // The notifier watches the connection's descriptor, so it must go before the descriptor is
        // closed.
        notifier.reset();
        if (xcb)
            xcb_disconnect(xcb);
    }
};

StackWatch::StackWatch(QObject* parent)
    : QObject(parent)
    , m(std::make_unique<Connection>())
{
    if (!std::getenv("DISPLAY"))
        return;
    int screenNumber = 0;
    xcb_connection_t* xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(xcb)) {
        xcb_disconnect(xcb);
        return;
    }
    m->xcb = xcb;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    // The connection stays in `m`, whose destructor closes it; without a notifier nothing is ever
    // reported.
    if (!screens.rem)
        return;
    // Checked, so the server has taken the selection when this returns:
    // another client's restacking right after is reported.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The check returns null or an allocated error; free() takes either, and a refusal is passed
    // over.
    std::free(xcb_request_check(
        xcb, xcb_change_window_attributes_checked(xcb, screens.data->root, XCB_CW_EVENT_MASK, &mask)));
    m->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xcb), QSocketNotifier::Read);
    connect(m->notifier.get(), &QSocketNotifier::activated, this, &StackWatch::read);
}

StackWatch::~StackWatch() = default;

void StackWatch::ignore(quint32 window)
{
    if (std::find(m->ignored.begin(), m->ignored.end(), window) == m->ignored.end())
        m->ignored.push_back(window);
}

void StackWatch::read()
{
    bool restack = false;
    // Takes all waiting events at once: raising one window can send several, and one signal is
    // enough for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m->xcb)) {
        xcb_window_t window = XCB_WINDOW_NONE;
        // The top bit marks an event sent by another client, not by the server; it is masked off
        // so both compare alike.
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            window = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
            window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            break;
        default:
            break;
        }
        if (window != XCB_WINDOW_NONE && std::find(m->ignored.begin(), m->ignored.end(), window) == m->ignored.end())
            restack = true;
        std::free(event);
    }
    // The descriptor of a broken connection stays readable, so the notifier would fire without
    // end.
    if (xcb_connection_has_error(m->xcb))
        m->notifier->setEnabled(false);
    // Emitted after the queue is drained. Overlays that the receiver raises in answer send events
    // too, and would cause an endless round unless they were passed to ignore().
    if (restack)
        Q_EMIT restacked();
}

} // namespace veltrin::platform
