#pragma once
// The application's icon in the desktop's tray with its pull-down menu.
// Items run their action on the main thread when chosen.
//
// Contract
// - Main thread only; needs a QApplication (the menu is a widget).
// - show() puts the icon in the tray when the desktop has one. Desktops
//   without a tray exist (GNOME without an extension): then nothing shows,
//   and the application stays reachable through its window and a second
//   start.
// - The tray owns its menu and actions; the returned QAction stays valid for
//   the tray's life, so a caller may enable or disable it, and give it a
//   tooltip, which the menu shows.

#include <QColor>
#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace veltrin::platform {

class Tray final : public QObject {
    Q_OBJECT
public:
    // `label` is the icon's tooltip and accessible name.
    Tray(const QIcon& icon, const QString& label, QObject* parent = nullptr);
    ~Tray() override;

    QAction* add(const QString& text, std::function<void()> action, const QKeySequence& shortcut = {});
    void addDivider();

    void show();
    [[nodiscard]] QIcon icon() const;
    void setIcon(const QIcon& icon);

    // The colour the tray host asks icons to be drawn in on its panel
    // (the foreground of _NET_SYSTEM_TRAY_COLORS on the tray manager's
    // window); none when no tray host runs or it publishes no colours.
    [[nodiscard]] static std::optional<QColor> panelForeground();

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace veltrin::platform
