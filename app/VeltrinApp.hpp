#pragma once
// The application: the one `Veltrin`, its main window "settings" (a Qt Quick
// window), the tray icon with its menu, and the user settings it applies to
// the running application as they change: "theme" (the appearance),
// "dockIcon" (whether the windows show in the taskbar and pager) and
// "spokenLanguages" (the telemetry person property "languages"), each also
// once at start.
//
// Contract
// - Main thread only; needs a QApplication. The window opens at start;
//   closing it never quits: the application runs on until "Quit Veltrin" (in
//   the tray menu, or Ctrl+Q in the window).
// - The tray picture is drawn for the desktop's own colour scheme (its panel),
//   not for the Theme setting, and redrawn when the scheme changes.
// - "Contact Support…" that no mail program takes shows the SupportWindow.
// - The window's QML reaches the Veltrin's earned badges and sticker art
//   through the "Veltrin.Achievements" module (the achievements section).
// - The window shows its WindowContent: the pages once the user is signed
//   in and onboarded with nothing missing at launch, each time with a new
//   MainWindow; the updates' reveal turning on selects their Settings page.
// - While the personal model's reveal is pending (`showing`, with a report)
//   the window shows it; "Upgrade" and "Not now" put it away, and "Upgrade"
//   switches dictation to the personal model. Each time the window comes on
//   screen, and whenever the signed-in account changes while it shows, the
//   personal model is refreshed.
// - main() is the program: without a graphical session on X11 it says so in
//   one line and exits 1; a second start hands its URLs to the running
//   instance and exits 0; the first start registers the copy with the desktop
//   (launcher entry, icon, link handler), makes the telemetry queue (behind
//   Telemetry), the one Service, the Accessibility guide (Trust), the
//   speaker filter and the one Veltrin, and runs until quit: by the tray's
//   "Quit Veltrin", the window's Ctrl+Q or Qt.quit(), the updater's
//   relaunch, or SIGTERM, SIGINT or SIGHUP. Each way out first lets the
//   takes in their end be pasted and kept (Veltrin::settle, at most 5 s),
//   then ends the process without tearing its objects down.

#include "insights/Announcer.hpp"
#include "insights/MenuTracking.hpp"
#include "onboarding/Onboarding.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/Haptics.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "window/SessionStatus.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWindow;

namespace veltrin {

class Feedback;
class FlowLayout;
class OnboardingFlow;
class HistoryServices;
class SupportWindow;
class Trust;
class MainWindow;
class Veltrin;
class WindowContent;

namespace platform {
class CalendarEvents;
class Defaults;
class KeyedTask;
class LoginItem;
class SoundFile;
class TaskbarPresence;
class Tray;
}

class VeltrinApp final : public QObject {
    Q_OBJECT
public:
    // `trust` is the Accessibility guide its pages' permission requests start;
    // `calendar` and `loginItem` are the pages' day, zone and activation
    // events and the launch at login. All must outlive the object.
    VeltrinApp(Veltrin& veltrin, platform::Defaults& defaults, Trust& trust, platform::CalendarEvents& calendar,
        platform::LoginItem& loginItem, QObject* parent = nullptr);
    ~VeltrinApp() override;

    [[nodiscard]] QWindow* window() const;
    // What the main window shows: the onboarding, the reveal or the pages.
    [[nodiscard]] WindowContent& content() const { return *m_content; }
    [[nodiscard]] platform::Tray& tray() const { return *m_tray; }
    [[nodiscard]] Trust& trust() const { return m_trust; }
    // The tray's "Check for Updates…"; while disabled, its tooltip is the updater's status line.
    [[nodiscard]] QAction& checkForUpdates() const { return *m_check; }

    // "Check for Updates…" is disabled exactly when the updater cannot check and nothing runs.
    [[nodiscard]] static bool checkEnabled(bool canCheck, bool idle);

    // Why the program cannot run in this session, from its environment: no
    // display at all, an X display that does not answer, or a Wayland
    // session without XWayland. The windows are drawn through X11: on
    // Wayland's own Qt platform the notch's panels would take the keyboard's
    // focus from the application in front and be placed by the compositor.
    // What watches the shortcut and posts the keys is chosen after the start,
    // and Settings says what is missing. None when Qt is told to use a
    // platform that needs no display (QT_QPA_PLATFORM offscreen or minimal).
    // `answers` tells whether the X display the environment names accepts a
    // connection, `waylandAnswers` the same of the Wayland display.
    [[nodiscard]] static std::optional<QString> sessionProblem(const std::function<QString(const char*)>& variable,
        const std::function<bool(const QString&)>& answers, const std::function<bool(const QString&)>& waylandAnswers);
    // The Qt platform to start on when the environment names none: the X
    // server (XWayland in a Wayland session, which Qt would otherwise leave
    // for its Wayland platform); empty to leave it to Qt.
    [[nodiscard]] static QString qtPlatform(const std::function<QString(const char*)>& variable);

    static int main(int argc, char** argv);

private:
    void applyTheme();
    void applyDock();
    void applySpoken();
    void applyCheckEnabled();
    void applyTrayPicture();
    void makeContent(platform::CalendarEvents& calendar, platform::LoginItem& loginItem);
    std::unique_ptr<OnboardingFlow> makeFlow(QList<Onboarding::Step> steps, std::function<void()> done);
    void makeSettingsPage(MainWindow& window);
    void makeHistoryServices();
    // The reveal of the personal model's report, and the refresh while the window shows.
    void makeReveal();
    void refreshPersonal();
    static QCoro::Task<> contactSupport(QPointer<VeltrinApp> self);
    void showSupportWindow();
    [[nodiscard]] static std::unique_ptr<SessionStatus> makeSessionStatus(Veltrin& veltrin);
    // Opens the main window once the desktop's dialog the poster asked for is answered.
    void showAfterTheDialog();

    Veltrin& m_veltrin;
    platform::Defaults& m_defaults;
    Trust& m_trust;
    platform::Appearance m_appearance;
    platform::Appearance m_panel; // the desktop's own scheme, whatever the Theme setting says: the tray's panel
    platform::ReduceMotion m_reduceMotion;
    platform::SerialQueue m_removal { QStringLiteral("window.removal") }; // the Debug page's removals
    MenuTracking m_menus; // the history rows' context menus
    QuietAnnouncer m_announcer;
    std::unique_ptr<HistoryServices> m_history; // before the engine, whose history pages use it
    platform::DesktopHaptics m_haptics;
    std::unique_ptr<platform::SoundFile> m_rightSound;
    std::unique_ptr<Feedback> m_feedback; // the flow pages' and the reveal's clicks
    std::unique_ptr<SessionStatus> m_session; // what serves the shortcut, the paste and the clipboard
    std::unique_ptr<FlowLayout> m_flowLayout; // the flow pages' hold on the window
    std::unique_ptr<WindowContent> m_content; // before the engine, whose window shows it
    std::unique_ptr<platform::KeyedTask> m_personalRefresh; // keyed by the signed-in user while the window shows
    QQmlApplicationEngine m_engine;
    std::unique_ptr<platform::Tray> m_tray;
    std::unique_ptr<platform::TaskbarPresence> m_presence;
    QAction* m_check = nullptr;
    std::unique_ptr<SupportWindow> m_support; // made the first time no mail program opened the message
};

} // namespace veltrin
