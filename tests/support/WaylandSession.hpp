#pragma once
// A Wayland desktop of a test's own, as a user's session starts it, for the
// built program's whole take (SessionProgram.hpp): headless sway with
// XWayland, KDE's kwin_wayland --virtual with its portal, or headless mutter
// with XWayland and the GNOME portal (PrivateSway, PrivateDesktop), on the
// test's private session bus (with-test-keyring.sh), with an accessibility
// bus beside it, and the native applications a take pastes into: a terminal
// that records every byte it is typed (a GTK one, xfce4-terminal with
// GDK_BACKEND=wayland, or foot) and an editor (mousepad, or featherpad), read back
// through the accessibility bus as a screen reader reads it.
//
// The same on an X11 desktop (Xvfb with openbox: WaylandDesktop::x11) is
// the reference a Wayland figure stands beside.
//
// Each application started takes the focus, as a window the user just
// opened does: start the one the next takes go to last. Every session has
// runtime folders, sockets and displays of its own, so copies run at once.
// Everything stops when the object goes.

#include "tests/support/PrivateDesktop.hpp"
#include "tests/support/PrivateSway.hpp"
#include "tests/support/PrivateXServer.hpp"
#include "tests/support/RuntimeFolder.hpp"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace veltrin::testing {

enum class WaylandDesktop { sway, kde, gnome, x11 };

// "sway", "kde", "gnome", "x11": for test names.
[[nodiscard]] const char* nameOf(WaylandDesktop desktop);

class WaylandSession {
public:
    explicit WaylandSession(WaylandDesktop desktop);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // What is missing to run the session here (a reason to skip), empty when nothing is.
    [[nodiscard]] static std::string missing(WaylandDesktop desktop);

    // Starts the compositor (and its portal), then the accessibility bus;
    // on failure answers false and error() says why.
    [[nodiscard]] bool start();
    [[nodiscard]] WaylandDesktop desktop() const { return m_desktop; }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // What a program the user starts in this session finds in its
    // environment: this process's own (its session bus among it), with the
    // session's runtime folder, Wayland socket, XWayland display, desktop
    // name and session type.
    [[nodiscard]] QProcessEnvironment environment() const;

    // The compositor's process, for a test that ends it.
    [[nodiscard]] qint64 compositorId() const;
    // GNOME's portal asks in a dialog before its keyboard serves: allows it
    // as a user would (PrivateDesktop::allowRemoteDesktop).
    [[nodiscard]] bool allowRemoteDesktop();

    // xterm runs on XWayland.
    enum class Terminal { gtk, foot, xterm };
    // Starts the terminal, raw and without echo, writing every byte it is
    // typed to a file, and waits until its shell reads and it has the focus.
    // foot runs with the app id `footAppId`.
    [[nodiscard]] bool startTerminal(
        Terminal terminal = Terminal::gtk, const QString& footAppId = QStringLiteral("foot"));
    [[nodiscard]] QByteArray typedInTerminal() const;
    void clearTerminal() const;
    // Waits until the terminal holds exactly `expected` (the limit only
    // bounds a delivery that never comes); answers whether it does.
    [[nodiscard]] bool waitForTerminal(
        const QByteArray& expected, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // On sway: gives the keyboard focus to the window of `appId` (an
    // XWayland window's class) and waits until sway says it has it.
    [[nodiscard]] bool focus(const QString& appId);

    // A GTK editor (mousepad), or a Qt one (featherpad, a native Wayland
    // client with its accessibility on, as a desktop turns it on for a
    // screen reader: Qt publishes nothing on the bus otherwise).
    enum class Editor { gtk, qt };
    // Starts the editor with an empty document and waits until its text
    // area has the focus.
    [[nodiscard]] bool startEditor(Editor editor = Editor::gtk);
    // The editor's text, read through the accessibility bus; none when it
    // cannot be read.
    [[nodiscard]] std::optional<QString> editorText();
    [[nodiscard]] bool waitForEditor(
        const QString& expected, std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    [[nodiscard]] QString runtime() const;
    [[nodiscard]] QProcessEnvironment clientEnvironment() const;
    [[nodiscard]] bool focusedOnBus(qint64 pid);
    // Keys typed on GNOME's own keyboard arrive in the terminal: it has the
    // focus. Leaves the terminal empty.
    [[nodiscard]] bool typedReachesTerminal(std::chrono::steady_clock::time_point deadline);
    [[nodiscard]] bool handEnvironmentToBus();
    [[nodiscard]] bool fail(std::string why, const QString& log = {});

    const WaylandDesktop m_desktop;
    std::unique_ptr<PrivateSway> m_sway;
    std::unique_ptr<PrivateDesktop> m_plasmaOrGnome;
    std::unique_ptr<PrivateXServer> m_x11;
    RuntimeFolder m_x11Runtime { QStringLiteral("/tmp/veltrin-x11-XXXXXX") };
    QProcess m_windowManager;
    QProcess m_accessibility;
    QProcess m_terminal;
    QProcess m_editor;
    QString m_busName; // this session's connection to its accessibility bus
    std::string m_error;
};

} // namespace veltrin::testing
