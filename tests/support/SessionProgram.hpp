#pragma once
// The built program (Veltrin.app/Contents/bin/Veltrin) started in a desktop
// session of the test's own as that session starts it: the session's
// environment, from which it chooses its own back ends, and a throwaway home
// of an onboarded, signed-in user holding tiny speech and lip-reading models
// where the downloads would have put them; the tests' GStreamer device
// plugin is its microphone (a sine, which the speech model hears as the
// words it was given). Its keyboards are stand-ins under /dev/input
// (StandInKeyboards.cpp, loaded with LD_PRELOAD: this kind of machine has no
// uinput), so the shortcut (the right Control key) is held as on a real
// keyboard. Its standard error is kept, and copied to the test's.

#include "tests/support/WaylandSession.hpp"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <string>

namespace veltrin::testing {

class SessionProgram {
public:
    // A home whose speech model hears `words` in any sound.
    explicit SessionProgram(const QString& words);
    ~SessionProgram();
    SessionProgram(const SessionProgram&) = delete;
    SessionProgram& operator=(const SessionProgram&) = delete;

    // Starts the program with `environment` (WaylandSession::environment(),
    // or an X11 desktop's) and waits until a take can start: the keyboard is
    // read and both models are loaded. Answers what failed, empty when it runs.
    [[nodiscard]] std::string start(const QProcessEnvironment& environment);
    // Holds the shortcut down or lets it go.
    void holdShortcut(bool down);
    // A whole take: presses the shortcut until the program takes the press
    // (one while the last take is still ending starts none), holds it while
    // the microphone plays for `speaking` (the length of the input, not a
    // wait for the program), and answers the moment of the release.
    std::chrono::steady_clock::time_point take(std::chrono::milliseconds speaking = std::chrono::milliseconds(600));

    // Ends the program as the session does at logout (SIGTERM) and waits for it.
    void stop();
    [[nodiscard]] QProcess& process() { return m_program; }
    // Where the program keeps its data (the takes' store and samples).
    [[nodiscard]] QString support() const;
    // What the program has written to standard error so far.
    [[nodiscard]] const QByteArray& errors() const { return m_errors; }
    // Waits until its standard error holds `line` (some of a line).
    [[nodiscard]] bool waitForError(const QByteArray& text, std::chrono::milliseconds limit = std::chrono::seconds(60));

    // The path of the stand-in keyboard the shortcut is held on.
    [[nodiscard]] QString keyboard() const;

private:
    QTemporaryDir m_home { QStringLiteral("/tmp/veltrin-program-XXXXXX") };
    QProcess m_program;
    QByteArray m_errors;
    int m_keyboard = -1; // the FIFO's writing end
};

} // namespace veltrin::testing
