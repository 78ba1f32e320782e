#pragma once
// The desktops' own settings programs, and the panel of each where the user
// changes a permission's devices: the one table behind
// PermissionSystem::openSettings and isSettingsApplication.
//
// | desktop  | program                | camera    | microphone     | accessibility     |
// |----------|------------------------|-----------|----------------|-------------------|
// | GNOME    | gnome-control-center   | camera    | sound          | universal-access  |
// | Budgie   | budgie-control-center  | camera    | sound          | universal-access  |
// | KDE      | systemsettings         | (start)   | kcm_pulseaudio | kcm_access        |
// | Cinnamon | cinnamon-settings      | (start)   | sound          | universal-access  |
// | XFCE     | xfce4-settings-manager | (start)   | (start)        | (start)           |
// | MATE     | mate-control-center    | (start)   | (start)        | (start)           |
//
// choose(): the program of the first desktop named in the XDG_CURRENT_DESKTOP
// text (colon-separated, case-insensitive; "X-Cinnamon" counts as Cinnamon)
// whose program is installed; else the first installed program of the
// table; else none. The panel is passed as the one argument; "(start)" opens
// the program at its start, without arguments. Pure; any thread.

#include "platform/permissions/PermissionSystem.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltrin::platform::settingsPrograms {

struct Start {
    QString program; // the executable's name, or its path once found
    QStringList arguments;
    bool operator==(const Start&) const = default;
};

// The executable names of the table, in order.
[[nodiscard]] QStringList programs();

// `installed` answers the path of an installed executable, or empty.
[[nodiscard]] std::optional<Start> choose(
    Permission permission, const QString& currentDesktop, const std::function<QString(const QString&)>& installed);

} // namespace veltrin::platform::settingsPrograms
