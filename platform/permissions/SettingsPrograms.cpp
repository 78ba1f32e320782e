/*
 * Turns a permission and a desktop text into the program to start, in up to two passes over one
 * constant table. The first pass follows the order of the names in the text, the second the order
 * of the rows; both end in start(), which picks the panel through column(). Finding executables is
 * left to the caller's function, so nothing here reads the environment or the disk itself.
 */
#include "platform/permissions/SettingsPrograms.hpp"

#include <array>

namespace veltrin::platform::settingsPrograms {

namespace {

struct Program {
    QLatin1StringView desktop; // as XDG_CURRENT_DESKTOP names it
    QLatin1StringView alias; // another name of the same desktop, or empty
    QLatin1StringView executable;
    // Indexed by column(): the order here, in each row and in that switch must stay the same.
    QLatin1StringView panels[3]; // camera, microphone, accessibility; empty: the start
};

using namespace Qt::Literals::StringLiterals;

// Row order is also the preference of the second pass in choose(), so moving a row changes which
// program an unknown desktop gets.
constexpr std::array<Program, 6> table { {
    { "GNOME"_L1, "Unity"_L1, "gnome-control-center"_L1, { "camera"_L1, "sound"_L1, "universal-access"_L1 } },
    { "Budgie"_L1, {}, "budgie-control-center"_L1, { "camera"_L1, "sound"_L1, "universal-access"_L1 } },
    { "KDE"_L1, {}, "systemsettings"_L1, { {}, "kcm_pulseaudio"_L1, "kcm_access"_L1 } },
    { "Cinnamon"_L1, "X-Cinnamon"_L1, "cinnamon-settings"_L1, { {}, "sound"_L1, "universal-access"_L1 } },
    { "XFCE"_L1, {}, "xfce4-settings-manager"_L1, { {}, {}, {} } },
    { "MATE"_L1, {}, "mate-control-center"_L1, { {}, {}, {} } },
} };

int column(Permission permission)
{
    switch (permission) {
    case Permission::camera:
        return 0;
    case Permission::microphone:
        return 1;
    case Permission::accessibility:
        return 2;
    }
    return 0;
}

Start start(const Program& program, const QString& path, Permission permission)
{
    const QLatin1StringView panel = program.panels[column(permission)];
    return { path, panel.isEmpty() ? QStringList() : QStringList { QString(panel) } };
}

} // namespace

QStringList programs()
{
    QStringList names;
    for (const Program& program : table)
        names.append(program.executable);
    return names;
}

std::optional<Start> choose(
    Permission permission, const QString& currentDesktop, const std::function<QString(const QString&)>& installed)
{
    // "ubuntu:GNOME" tries "ubuntu", which matches no row, then "GNOME". An empty text gives no
    // names and goes straight to the second pass.
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const Program& program : table) {
            const bool named = name.compare(program.desktop, Qt::CaseInsensitive) == 0
                || (!program.alias.isEmpty() && name.compare(program.alias, Qt::CaseInsensitive) == 0);
            if (!named)
                continue;
            // A named desktop whose program is missing does not end the search: the later names
            // still get their turn.
            const QString path = installed(program.executable);
            if (!path.isEmpty())
                return start(program, path, permission);
        }
    }
    for (const Program& program : table) {
        const QString path = installed(program.executable);
        if (!path.isEmpty())
            return start(program, path, permission);
    }
    return std::nullopt;
}

} // namespace veltrin::platform::settingsPrograms
