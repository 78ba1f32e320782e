#pragma once
// The Accessibility trust guide: opens the desktop's Accessibility settings
// and lays a floating panel over the settings window whose row the user drags
// into the list there (the drag carries the application bundle's file URL).
// The panel follows the settings window while it is in front and hides while
// it is not. The guide ends when trust is granted, when the settings window
// was never in front by the 77th check, or at the 600th check (checks come
// every 0.4 s on the clock it is given); it records
// "permission_answered" with "permission" = "accessibility" and "granted",
// and on success brings the application to the front.
//
// The composition root makes the one guide of the run and hands it to the
// permission requests. Main thread only: ask(), the follow task and the
// panel. Another ask() closes the current panel and cancels its task (which
// then records nothing) before a new guide starts; the panel is made anew for
// every guide. Destroying the guide does the same without starting another.
// The panel's content is the QML module "Veltrin.App.Permissions" (TrustPlate),
// which needs "Veltrin.Ui": a program that shows the guide imports both
// plugins. No window list, no screen, or windows without a process id mean
// "not found" for that check; nothing is reported.

#include "platform/concurrency/TaskHandle.hpp"
#include "platform/windows/WindowSystem.hpp"

#include <QRect>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QQuickView;
class QWindow;

namespace veltrin {

namespace platform {
class ContinuousClock;
class PermissionSystem;
}

class Trust {
public:
    // Asks `system` whether trust is granted, finds the settings window in
    // `windows` and checks on `clock`; all three outlive the guide.
    Trust(platform::PermissionSystem& system, platform::WindowSystem& windows, platform::ContinuousClock& clock);
    ~Trust();
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

    static constexpr std::chrono::milliseconds checkInterval { 400 };
    // Checks are counted from 0: a guide never placed gives up at this one...
    static constexpr int lastUnplacedCheck = 76;
    // ...and every guide ends at this one.
    static constexpr int lastCheck = 599;

    void ask();

    // Whether a guide runs, and its panel (none when no guide runs).
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] QWindow* panel() const;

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

private:
    QCoro::Task<> follow(std::stop_token token);
    [[nodiscard]] std::optional<QRect> findSettingsWindow() const;
    void finish(bool granted);

    platform::PermissionSystem& m_system;
    platform::WindowSystem& m_windows;
    platform::ContinuousClock& m_clock;
    std::unique_ptr<QQuickView> m_guide;
    platform::TaskHandle m_following;
};

} // namespace veltrin
