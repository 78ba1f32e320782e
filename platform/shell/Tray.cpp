/*
 * Builds a tray icon and its menu together in the constructor, lets the caller fill the menu item
 * by item, and puts the icon up only when show() is called. A chosen item runs its stored function
 * through a connection bound to the tray object. panelForeground() stands apart: it touches no
 * member and asks the tray host for its icon colour over a short X connection of its own.
 */
#include "platform/shell/Tray.hpp"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace veltrin::platform {

Tray::Tray(const QIcon& icon, const QString& label, QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>(icon))
{
    m_icon->setToolTip(label);
    m_menu->setAccessibleName(label);
    // An item may say why it is disabled.
    m_menu->setToolTipsVisible(true);
    m_icon->setContextMenu(m_menu.get());
    // A left click opens the same menu: the tray item is a pull-down menu, not a window.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(m_icon->geometry().bottomLeft());
    });
}

Tray::~Tray()
{
    // The icon does not own its context menu, so it lets go of it while both still exist. The
    // members then go in reverse order of declaration, the icon before the menu.
    m_icon->setContextMenu(nullptr);
}

QAction* Tray::add(const QString& text, std::function<void()> action, const QKeySequence& shortcut)
{
    QAction* item = m_menu->addAction(text);
    item->setShortcut(shortcut);
    // The connection keeps the function for as long as the item lives. It must hold something
    // callable, since calling an empty std::function throws.
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return item;
}

void Tray::addDivider()
{
    m_menu->addSeparator();
}

void Tray::show()
{
    m_icon->show();
}

QIcon Tray::icon() const
{
    return m_icon->icon();
}

void Tray::setIcon(const QIcon& icon)
{
    m_icon->setIcon(icon);
}

std::optional<QColor> Tray::panelForeground()
{
    int screen = 0;
    xcb_connection_t* xcb = xcb_connect(nullptr, &screen);
    std::optional<QColor> foreground;
    if (!xcb_connection_has_error(xcb)) {
        const auto atom = [xcb](const std::string& name) {
            auto* reply
                = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(name.size()), name.c_str()), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return value;
        };
        // The selection is named per screen, and xcb_connect filled in the display's default one:
        // screen 0 gives _NET_SYSTEM_TRAY_S0.
        const xcb_atom_t manager = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        const xcb_atom_t colours = atom("_NET_SYSTEM_TRAY_COLORS");
        auto* owner = xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, manager), nullptr);
        if (owner && owner->owner != XCB_WINDOW_NONE) {
            // Twelve 16-bit channels: foreground, error, warning and success, red, green and blue each.
            auto* property = xcb_get_property_reply(
                xcb, xcb_get_property(xcb, 0, owner->owner, colours, XCB_ATOM_CARDINAL, 0, 12), nullptr);
            // The length here is in bytes, so 12 means the three 32-bit items read below; the 12
            // in the request counts 32-bit units, all 48 bytes.
            if (property && property->format == 32 && xcb_get_property_value_length(property) >= 12) {
                const auto* channels = static_cast<const quint32*>(xcb_get_property_value(property));
                foreground = QColor::fromRgba64(quint16(channels[0]), quint16(channels[1]), quint16(channels[2]));
            }
            std::free(property);
        }
        std::free(owner);
    }
    // A connection that failed must be released this way too, so this stands outside the check.
    xcb_disconnect(xcb);
    return foreground;
}

} // namespace veltrin::platform
