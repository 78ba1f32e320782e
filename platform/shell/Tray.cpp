#include "platform/shell/Tray.hpp"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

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
    m_icon->setContextMenu(nullptr);
}

QAction* Tray::add(const QString& text, std::function<void()> action, const QKeySequence& shortcut)
{
    QAction* item = m_menu->addAction(text);
    item->setShortcut(shortcut);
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

} // namespace veltrin::platform
