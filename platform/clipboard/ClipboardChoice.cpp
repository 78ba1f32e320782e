#include "platform/clipboard/ClipboardChoice.hpp"

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/clipboard/XWaylandHanding.hpp"
#include "platform/core/Log.hpp"

#include <mutex>

namespace veltrin::platform {

namespace {

// The session's data-control connection, shared by the selections that use it
// and closed when the last of them goes.
std::shared_ptr<DataControlClipboard::Connection> sessionConnection()
{
    static std::mutex mutex;
    static std::weak_ptr<DataControlClipboard::Connection> shared;
    std::lock_guard lock(mutex);
    auto connection = shared.lock();
    if (!connection) {
        connection = DataControlClipboard::connection();
        shared = connection;
    }
    return connection;
}

} // namespace

ClipboardSession ClipboardSession::current()
{
    ClipboardSession session;
    session.wayland = inWaylandSession();
    session.compositor = sessionOffer();
    return session;
}

ClipboardBackEnd clipboardFor(const ClipboardSession& session, ClipboardSelection selection)
{
    if (!session.wayland)
        return ClipboardBackEnd::x11;
    switch (dataControlFor(session.compositor, selection == ClipboardSelection::primary)) {
    case DataControl::ext:
        return ClipboardBackEnd::extDataControl;
    case DataControl::wlr:
        return ClipboardBackEnd::wlrDataControl;
    case DataControl::none:
        break;
    }
    return ClipboardBackEnd::x11;
}

std::unique_ptr<SystemClipboard> chooseClipboard(ClipboardSelection selection, const ClipboardSession& session)
{
    const bool primary = selection == ClipboardSelection::primary;
    const ClipboardBackEnd backEnd = clipboardFor(session, selection);
    std::unique_ptr<SystemClipboard> clipboard;
    if (backEnd == ClipboardBackEnd::x11) {
        // Through XWayland the compositor hands both selections on to Wayland
        // applications (a native terminal pastes the primary selection), and
        // a paste waits until it has.
        const auto handing = session.wayland ? X11Clipboard::Handing::compositor : X11Clipboard::Handing::direct;
        clipboard = std::make_unique<X11Clipboard>(
            primary ? X11Clipboard::Selection::primary : X11Clipboard::Selection::clipboard, QByteArray(), handing);
    } else {
        clipboard = std::make_unique<DataControlClipboard>(
            primary ? DataControlClipboard::Selection::primary : DataControlClipboard::Selection::clipboard,
            sessionConnection());
        // XWayland's applications paste once the compositor handed the write on to them.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            clipboard = std::make_unique<XWaylandHanding>(std::move(clipboard),
                primary ? XWaylandHanding::Selection::primary : XWaylandHanding::Selection::clipboard);
    }
    const QString which = primary ? QStringLiteral("the primary selection") : QStringLiteral("the clipboard");
    const QString failure = clipboard->failure(); // opens the connection, which names its protocol
    QString line = which + QStringLiteral(" is worked by ") + clipboard->name();
    if (session.wayland && backEnd == ClipboardBackEnd::x11)
        line += QStringLiteral(" through XWayland");
    if (!failure.isEmpty())
        line += QStringLiteral(", which cannot serve: ") + failure;
    Log(QStringLiteral("clipboard")).info(line);
    return clipboard;
}

} // namespace veltrin::platform
