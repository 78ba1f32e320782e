/*
 * Runs the program as a child process in a temporary home and plays its user. The constructor
 * writes models, settings and a FIFO for a keyboard; start() builds the environment, launches the
 * program and waits until it is ready; take() and holdShortcut() then press the shortcut, and
 * stop() ends the process. What the program prints on its error stream, gathered in m_errors, is
 * how this code follows its progress, so the texts awaited here must match the program's messages
 * exactly.
 */
#include "tests/support/SessionProgram.hpp"

#include "lipreading/tests/VideoFolders.hpp"
#include "platform/core/Defaults.hpp"
#include "speech/Parakeet.hpp"
#include "speech/tests/ParakeetScript.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::testing {

namespace {

using namespace std::chrono_literals;

constexpr quint16 shortcutKey = KEY_RIGHTCTRL;
// The same key in X11's numbering, which on Linux desktops is the kernel's code plus 8:
// KEY_RIGHTCTRL is 97, so 105. Change both together.
constexpr quint8 x11RightControl = 105;

} // namespace

SessionProgram::SessionProgram(const QString& words)
{
    const QString home = m_home.path();
    const QString support = this->support();
    ParakeetScript script;
    script.vocabulary = { { QStringLiteral("1"), words } };
    script.steps = { { 0, Parakeet::blank, { 1 }, { 0 } } };
    writeParakeet(support + QStringLiteral("/audio-v3"), script);
    writeFolder(support + QStringLiteral("/video-v5"));
    // An onboarded, signed-in user.
    platform::Defaults settings(home + QStringLiteral("/config/app.veltrin/defaults.json"));
    settings.set(QStringLiteral("onboarded"), true);
    settings.set(QStringLiteral("account"), QByteArray("{\"userId\":\"u-1\"}"));

    // The keyboard, plugged from the start; held open for writing, so the
    // reader never sees its end while the test runs.
    QDir().mkpath(home + QStringLiteral("/input"));
    const QByteArray path = QFile::encodeName(keyboard());
    // Opened for reading too because a write-only, non-blocking open of a FIFO fails while nobody
    // reads it, and the program is not running yet. start() reports a negative descriptor as its
    // error.
    if (mkfifo(path.constData(), 0600) == 0)
        m_keyboard = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

SessionProgram::~SessionProgram()
{
    // The program ends before its keyboard is closed and before the temporary home goes with the
    // members.
    stop();
    m_x11Keys.reset();
    if (m_keyboard >= 0)
        ::close(m_keyboard);
}

QString SessionProgram::support() const
{
    return m_home.path() + QStringLiteral("/data/Veltrin");
}

QString SessionProgram::keyboard() const
{
    return m_home.path() + QStringLiteral("/input/event3");
}

// Answers an empty string once the program is ready for a press, otherwise the reason it is not.
std::string SessionProgram::start(const QProcessEnvironment& session)
{
    if (m_keyboard < 0)
        return "the stand-in keyboard could not be made";
    QProcessEnvironment environment = session;
    const QString home = m_home.path();
    environment.insert(QStringLiteral("HOME"), home);
    // These folders must agree with where the constructor wrote: the settings under
    // config/app.veltrin and the models under data/Veltrin.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("GST_PLUGIN_PATH"), QStringLiteral(VELTRIN_TEST_GST_PLUGINS));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GStreamer's plugin scanner is not built with the sanitizer, so it cannot
    // load the sanitized microphone plugin: the program scans in its own process.
    environment.insert(QStringLiteral("GST_REGISTRY_FORK"), QStringLiteral("no"));
#endif
    environment.insert(QStringLiteral("VELTRIN_STAND_IN_INPUT"), home + QStringLiteral("/input"));
    QString preload = QStringLiteral(VELTRIN_STAND_IN_KEYBOARDS);
#ifdef VELTRIN_SANITIZE_RUNTIME
    // A sanitized program ends unless the sanitizer's runtime is its first library.
    preload.prepend(QStringLiteral(VELTRIN_SANITIZE_RUNTIME ":"));
#endif
    // A preload the session already had is kept, behind ours: libraries are loaded in the order of
    // the colon-separated list.
    if (const QString more = environment.value(QStringLiteral("LD_PRELOAD")); !more.isEmpty())
        preload += u':' + more;
    environment.insert(QStringLiteral("LD_PRELOAD"), preload);

    if (m_refused)
        environment.insert(QStringLiteral("VELTRIN_STAND_IN_INPUT_REFUSED"), QStringLiteral("1"));
    // With no Wayland display, or with the input devices refused, keys go through the X server
    // instead. That m_x11Keys is set is what makes holdShortcut() choose this way.
    if (!environment.contains(QStringLiteral("WAYLAND_DISPLAY")) || m_refused) {
        // XTestKeyboard types on $DISPLAY.
        qputenv("DISPLAY", environment.value(QStringLiteral("DISPLAY")).toLocal8Bit());
        m_x11Keys = std::make_unique<XTestKeyboard>();
        if (!m_x11Keys->isConnected())
            return "the X11 desktop takes no XTest keys";
    }
    // Emptied so that a message from an earlier run cannot satisfy the waits below.
    m_errors.clear();
    m_program.setProcessEnvironment(environment);
    m_program.setProcessChannelMode(QProcess::SeparateChannels);
    // Connected before the launch, so the first output is caught as well; it is also passed on to
    // the test's own error stream.
    QObject::connect(&m_program, &QProcess::readyReadStandardError, [this] {
        const QByteArray more = m_program.readAllStandardError();
        m_errors += more;
        std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
    });
    m_program.start(QStringLiteral(VELTRIN_PROGRAM), QStringList {});
    if (!m_program.waitForStarted())
        return "the program did not start: " + m_program.errorString().toStdString();
    if (!waitForError("the dictation shortcut is watched through"))
        return "the program chose no way to watch the shortcut";
    if (!waitForError("models are ready: a press starts a take", 120s))
        return "the program's models did not become ready";
    return {};
}

// Also stops waiting when the program ends, rather than sitting out the limit. The text is then
// looked for once more, so a message printed just before the end still counts.
bool SessionProgram::waitForError(const QByteArray& text, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return m_errors.contains(text) || m_program.state() == QProcess::NotRunning; }, limit)
        && m_errors.contains(text);
}

void SessionProgram::holdShortcut(bool down)
{
    if (m_x11Keys) {
        if (down)
            m_x11Keys->press(x11RightControl);
        else
            m_x11Keys->release(x11RightControl);
        return;
    }
    const input_event events[] { { {}, EV_KEY, shortcutKey, down ? 1 : 0 }, { {}, EV_SYN, SYN_REPORT, 0 } };
    (void)!::write(m_keyboard, events, sizeof events);
}

// Presses until the program accepts, holds the key for `speaking`, and answers the moment just
// after the release, from which a caller can measure. The time alone does not tell that a take
// began: it is also returned when the program has ended or the limit has run out.
std::chrono::steady_clock::time_point SessionProgram::take(std::chrono::milliseconds speaking)
{
    // A press while the last take is still ending starts none (the program
    // says so): the user presses again.
    const QByteArray taken = "the shortcut went down\n";
    const QByteArray refused = "the shortcut went down while no take can start";
    const auto until = std::chrono::steady_clock::now() + 120s; // only bounds a program that never takes one
    while (std::chrono::steady_clock::now() < until) {
        // Earlier takes leave their lines in m_errors, so a new one shows as a higher count: with
        // two there already, an accepted press makes three.
        const qsizetype before = m_errors.count(taken);
        const qsizetype refusedBefore = m_errors.count(refused);
        holdShortcut(true);
        (void)waitUntil(
            [&] {
                return m_errors.count(taken) > before || m_errors.count(refused) > refusedBefore
                    || m_program.state() == QProcess::NotRunning;
            },
            60s);
        if (m_errors.count(taken) > before || m_program.state() == QProcess::NotRunning)
            break;
        // Refused, or no answer within the minute: the key is let go and events are handled for 50
        // ms before the next press, so that the program sees a fresh one.
        holdShortcut(false);
        (void)waitUntil([] { return false; }, 50ms);
    }
    // Sleeps without handling events, so what the program prints meanwhile reaches m_errors only
    // at a later wait.
    QThread::msleep(static_cast<unsigned long>(speaking.count()));
    holdShortcut(false);
    return std::chrono::steady_clock::now();
}

void SessionProgram::stop()
{
    // A program never started is in this state too, so the destructor can call stop() regardless.
    if (m_program.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
    // SIGTERM lets the program close down by itself; one still running after 20 seconds is killed.
    if (!m_program.waitForFinished(20000)) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    // Comes last, so that what the program prints while ending still reaches m_errors.
    QObject::disconnect(&m_program, &QProcess::readyReadStandardError, nullptr, nullptr);
}

} // namespace veltrin::testing
