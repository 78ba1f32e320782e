#pragma once
// The Accessibility trust guide: opens the desktop's Accessibility settings
// and lays a floating panel over the settings window whose row the user drags
// into the list there (the drag carries the application bundle's file URL).
// The panel follows the settings window while it is in front and hides while
// it is not. The guide ends when trust is granted, when the settings window
// was never in front by the 77th check, or at the 600th check (checks come
// every 0.4 s on the shared continuous clock); it records
// "permission_answered" with "permission" = "accessibility" and "granted",
// and on success brings the application to the front.
//
// Main thread only: ask(), the follow task and the panel. Another ask()
// closes the current panel and cancels its task (which then records
// nothing) before a new guide starts; the panel is made anew for every guide.
// The panel's content is the QML module "Veltrin.App.Permissions" (TrustPlate),
// which needs "Veltrin.Ui": a program that shows the guide imports both
// plugins. No window list, no screen, or windows without a process id mean
// "not found" for that check; nothing is reported.

#include "platform/windows/WindowSystem.hpp"

#include <QRect>

#include <chrono>
#include <functional>
#include <optional>

class QWindow;

namespace veltrin {

class Trust {
public:
    Trust() = delete;

    static constexpr std::chrono::milliseconds checkInterval { 400 };
    // Checks are counted from 0: a guide never placed gives up at this one...
    static constexpr int lastUnplacedCheck = 76;
    // ...and every guide ends at this one.
    static constexpr int lastCheck = 599;

    static void ask();

    // Whether a guide runs, and its panel (none when no guide runs).
    [[nodiscard]] static bool isRunning();
    [[nodiscard]] static QWindow* panel();

    // The frame of the settings window that gets the panel: the front window
    // of the application layer belongs to the settings application and is its
    // largest window (by area; the earlier wins a tie), taller than 300.
    // The front window is the active window when it is in that layer, else
    // the first of the layer.
    [[nodiscard]] static std::optional<QRect> settingsWindow(
        const platform::WindowList& list, const std::function<bool(qint64 pid)>& isSettings);
    // The panel over `window`: inset 227 on the left, 4 on the right, 95 at
    // the top and 157 at the bottom (top-left origin).
    [[nodiscard]] static QRect panelFrame(const QRect& window);
};

} // namespace veltrin
