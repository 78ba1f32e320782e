#pragma once
// A KDE Plasma or GNOME Wayland session of a test's own, on the test's
// private session bus: the desktop's compositor without a screen (KDE:
// kwin_wayland --virtual; GNOME: mutter --headless with XWayland; 1280 x 800)
// in a runtime folder of its own, the desktop portal with the desktop's back
// end, and a native GTK terminal (xfce4-terminal, GDK_BACKEND=wayland) that
// records what it is typed (`stty raw -echo; cat >> file`). KWin runs from a
// plain copy of its binary, which drops the file capability a container's
// bounding set may lack. GNOME's consent dialog is answered as a user of a
// screen reader would, over the session's own accessibility bus. Everything stops when the object goes.

#include "tests/support/RuntimeFolder.hpp"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <string>

namespace veltrin::testing {

class PrivateDesktop {
public:
    enum class Desktop { kde, gnome };

    // `kdeXWayland`: KWin starts its XWayland too, as a Plasma session does
    // (GNOME's mutter always does).
    explicit PrivateDesktop(Desktop desktop, bool kdeXWayland = false)
        : m_desktop(desktop)
        , m_kdeXWayland(kdeXWayland)
    {
    }
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    [[nodiscard]] Desktop desktop() const { return m_desktop; }

    // What is missing to run the session here, empty when nothing is.
    [[nodiscard]] static std::string missing(Desktop desktop);

    // Starts the compositor, hands its environment to the session bus and starts the
    // portal; answers once the portal offers RemoteDesktop. On failure
    // answers false and error() says why.
    [[nodiscard]] bool start();
    [[nodiscard]] const QByteArray& socket() const { return m_socket; }
    // XWayland's display (":1"); empty on KDE without it.
    [[nodiscard]] const QByteArray& x11Display() const { return m_x11Display; }
    // The authority file XWayland admits clients by (for XAUTHORITY); empty on KDE without it.
    [[nodiscard]] const QByteArray& x11Authority() const { return m_x11Authority; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    // The session's runtime folder.
    [[nodiscard]] QString runtime() const { return m_runtime.path(); }
    // The compositor's process, for a test that ends it.
    [[nodiscard]] qint64 compositorId() const { return m_compositor.processId(); }

    // GNOME: allows the remote desktop in the portal's consent dialog (turns
    // on "Allow remote interaction", then presses Share) once the dialog is
    // up; false when it never came or took no answer.
    [[nodiscard]] bool allowRemoteDesktop(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Starts the recorder and waits until its shell reads raw input.
    [[nodiscard]] bool startRecorder();
    [[nodiscard]] QByteArray recorded() const;
    void clearRecorded() const;
    // Waits until the recorder holds exactly `expected`.
    [[nodiscard]] bool waitForRecorded(
        const QByteArray& expected, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The environment of a native client of the session.
    [[nodiscard]] QProcessEnvironment environment() const;

private:
    const Desktop m_desktop;
    const bool m_kdeXWayland;
    RuntimeFolder m_runtime { QStringLiteral("/tmp/veltrin-desktop-XXXXXX") };
    QProcess m_compositor;
    QProcess m_portal;
    QProcess m_recorder;
    QProcess m_accessibility; // GNOME's
    QByteArray m_socket;
    QByteArray m_x11Display;
    QByteArray m_x11Authority;
    std::string m_error;
};

} // namespace veltrin::testing
