#pragma once
// A Wayland session of a test's own: headless sway (no GPU, no input devices,
// one 1280 x 800 output, XWayland only when asked) in a runtime folder of its own, run as
// the unprivileged user 65534 when the test runs as root (sway refuses root),
// and a native Wayland client that records what it is typed: foot running
// `stty raw -echo; cat > file`, so every byte arrives at once and as typed
// (Ctrl+V as 0x16, Return as "\r"). Everything stops when the object goes.
//
// Like a desktop, the session has a keyboard from the start (a virtual one of
// its own): without one the seat offers no keyboard, and a client learns of
// the first keyboard that comes only some time after it came, so keys posted
// at once would be lost for a reason no desktop has.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include "platform/input/VirtualKeyboardPoster.hpp"
#include "tests/support/RuntimeFolder.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace veltrin::testing {

class PrivateSway {
public:
    PrivateSway() = default;
    ~PrivateSway();
    PrivateSway(const PrivateSway&) = delete;
    PrivateSway& operator=(const PrivateSway&) = delete;

    // What is missing to run a session here ("sway is not installed"), empty when nothing is.
    [[nodiscard]] static std::string missing();

    // Starts sway and waits until it takes connections; on failure answers
    // false and error() says why. With `xwayland`, also waits for its
    // XWayland, which then admits this process's user as well.
    [[nodiscard]] bool start(bool xwayland = false);
    // The session's socket as an absolute path (a valid WAYLAND_DISPLAY).
    [[nodiscard]] const QByteArray& socket() const { return m_socket; }
    // XWayland's display (":1"); empty without it.
    [[nodiscard]] const QByteArray& x11Display() const { return m_x11Display; }
    // The session's runtime folder.
    [[nodiscard]] QString runtime() const { return m_runtime.path(); }
    // sway's process, for a test that ends it.
    [[nodiscard]] qint64 processId() const { return m_sway.processId(); }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // Starts the recorder and waits until its shell reads raw input and its
    // window has the keyboard focus.
    [[nodiscard]] bool startRecorder();
    // What the recorder has received so far.
    [[nodiscard]] QByteArray recorded() const;
    // Waits until the recorder holds exactly `expected` (at most `limit`,
    // which only bounds a delivery that never comes); answers whether it does.
    [[nodiscard]] bool waitForRecorded(
        const QByteArray& expected, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Empties the record.
    void clearRecorded() const;

    // Starts another native window, foot with the app id `appId` (its shell
    // only waits), and waits until it has the keyboard focus, as a new window
    // takes it.
    [[nodiscard]] bool startWindow(const QString& appId);
    // Gives the keyboard focus to the window of `appId` (an XWayland
    // window's class) and waits until sway says it has it.
    [[nodiscard]] bool focus(const QString& appId);
    // The environment of a native client of the session.
    [[nodiscard]] QProcessEnvironment clientEnvironment() const;

private:
    // Starts sway with `config` and waits as start() does.
    [[nodiscard]] bool launch(const QString& config, bool xwayland);
    [[nodiscard]] QByteArray swayLog() const;
    [[nodiscard]] bool focused(const QString& appId) const;
    [[nodiscard]] QByteArray swaymsg(const QStringList& arguments) const;

    // Under /tmp: the unprivileged user must reach it, and $TMPDIR may be private.
    RuntimeFolder m_runtime { QStringLiteral("/tmp/veltrin-sway-XXXXXX") };
    QProcess m_sway;
    QProcess m_recorder;
    std::vector<std::unique_ptr<QProcess>> m_windows; // of startWindow
    std::unique_ptr<platform::VirtualKeyboardPoster> m_keyboard; // the seat's keyboard
    QByteArray m_socket;
    QByteArray m_x11Display;
    std::string m_error;
};

} // namespace veltrin::testing
