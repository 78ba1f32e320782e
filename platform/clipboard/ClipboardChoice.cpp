#include "platform/clipboard/ClipboardChoice.hpp"

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/core/Log.hpp"

namespace veltrin::platform {

ClipboardSession ClipboardSession::current()
{
    ClipboardSession session;
    session.wayland = inWaylandSession();
    session.compositor = sessionOffer();
    return session;
}

ClipboardBackEnd clipboardFor(const ClipboardSession& session, ClipboardSelection selection)
{
    const quint32 needed = selection == ClipboardSelection::primary ? 2 : 1;
    if (session.wayland && session.compositor.seat && session.compositor.dataControl >= needed)
        return ClipboardBackEnd::dataControl;
    return ClipboardBackEnd::x11;
}

std::unique_ptr<SystemClipboard> chooseClipboard(ClipboardSelection selection, const ClipboardSession& session)
{
    const bool primary = selection == ClipboardSelection::primary;
    std::unique_ptr<SystemClipboard> clipboard;
    if (clipboardFor(session, selection) == ClipboardBackEnd::dataControl)
        clipboard = std::make_unique<DataControlClipboard>(
            primary ? DataControlClipboard::Selection::primary : DataControlClipboard::Selection::clipboard);
    else
        clipboard = std::make_unique<X11Clipboard>(
            primary ? X11Clipboard::Selection::primary : X11Clipboard::Selection::clipboard);
    const QString which = primary ? QStringLiteral("the primary selection") : QStringLiteral("the clipboard");
    QString line = which + QStringLiteral(" is worked by ") + clipboard->name();
    if (session.wayland && dynamic_cast<X11Clipboard*>(clipboard.get()))
        line += QStringLiteral(" through XWayland");
    if (const QString failure = clipboard->failure(); !failure.isEmpty())
        line += QStringLiteral(", which cannot serve: ") + failure;
    Log(QStringLiteral("clipboard")).info(line);
    return clipboard;
}

} // namespace veltrin::platform
