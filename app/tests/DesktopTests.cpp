// The built program on a desktop of its own, for an onboarded, signed-in user:
// an X server (Xvfb) with a window manager (openbox) and a tray host
// (trayer), the private session bus and throwaway keyring of
// with-test-keyring.sh, and an accessibility bus beside them. The test reads
// the window as a screen reader does (the tabs, their names, states and
// places), drives it with XTest keys and clicks, and leaves screenshots of
// each page under test-output/app. Skips when a tool is not installed.
// For a take, the home holds tiny speech and lip-reading models where the
// downloads would have put them, and the program's GStreamer finds the
// tests' device plugin, whose microphone plays a sine.

#include "lipreading/tests/VideoFolders.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/core/Defaults.hpp"
#include "speech/Parakeet.hpp"
#include "speech/tests/ParakeetScript.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Xlib's macros (None, Bool, Status) break the headers above: it comes last.
#include "app/tests/ProgramDesktop.hpp"

namespace {

using namespace std::chrono_literals;
using veltrin::platform::AccessibleElement;
using veltrin::testing::waitUntil;

using veltrin::testing::stop;

const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// Whether the desktop has a compositor (picom): ctest app_desktop_composited.
bool composited()
{
    return qgetenv("VELTRIN_TEST_COMPOSITED") == "1";
}

// The desktop: one for the whole run, since a process reaches one
// accessibility bus only (libatspi connects once).
struct Session {
    QTemporaryDir home;
    veltrin::testing::PrivateXServer server;
    QString displayName;
    Display* display = nullptr;
    QProcessEnvironment environment;
    QProcess accessibilityBus;
    QProcess windowManager;
    QProcess compositor;
    QProcess tray;
    std::optional<veltrin::platform::AtspiAccessibility> bus;

    ~Session()
    {
        bus.reset();
        if (display)
            XCloseDisplay(std::exchange(display, nullptr));
        for (QProcess* process : { &tray, &compositor, &windowManager, &accessibilityBus })
            stop(*process);
    }

    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
    }

    bool windowManaged()
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
            0, 1, False, AnyPropertyType, &type, &format, &count, &remaining, &data);
        const bool managed = data && count == 1;
        if (data)
            XFree(data);
        return managed;
    }

    void open()
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.start()) << server.error();
        displayName = QString::fromLatin1(server.display());
        display = XOpenDisplay(displayName.toLatin1().constData());
        ASSERT_TRUE(display);
        XSetErrorHandler(&veltrin::testing::ignoreGoneWindows);
        environment = veltrin::testing::programEnvironment(home.path(), displayName);
        // The accessibility bus of this display, on the wrapper's session bus.
        start(accessibilityBus, launcher, { QStringLiteral("--launch-immediately") });
        start(windowManager, QStringLiteral("openbox"), {});
        ASSERT_TRUE(waitUntil([&] { return windowManaged(); }, 20s)) << "openbox did not manage the display";
        if (composited()) {
            start(compositor, QStringLiteral("picom"),
                { QStringLiteral("--backend"), QStringLiteral("xrender"), QStringLiteral("--config"),
                    QStringLiteral("/dev/null") });
            const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
            ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(display, selection) != 0; }, 20s))
                << "picom did not take the compositing selection";
        }
        start(tray, QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("24") });
        // This process reads the trees through the same display's bus.
        qputenv("DISPLAY", displayName.toLatin1());
        bus.emplace();
    }
};

class Desktop : public ::testing::Test {
protected:
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override
    {
        for (const char* tool : { "Xvfb", "openbox", "trayer", "picom" }) {
            if ((composited() || qstrcmp(tool, "picom") != 0)
                && QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed; the desktop test needs it";
        }
        if (!QFile::exists(launcher))
            GTEST_SKIP() << "at-spi-bus-launcher is not installed; the desktop test needs it";
        if (qgetenv("VELTRIN_TEST_KEYRING") != "private")
            GTEST_SKIP() << "runs under with-test-keyring.sh (ctest app_desktop)";
        if (!session) {
            session = std::make_unique<Session>();
            session->open();
        }
        ASSERT_TRUE(session->bus);
        display = session->display;
        bus = &*session->bus;

        ASSERT_TRUE(home.isValid());
        environment = veltrin::testing::programEnvironment(home.path(), session->displayName);
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));

        // An onboarded, signed-in user who has turned on the Debug page.
        platform.emplace(settingsFile());
        platform->set(QStringLiteral("onboarded"), true);
        platform->set(QStringLiteral("account"), QByteArray("{\"userId\":\"u-1\"}"));
        platform->set(QStringLiteral("debugShown"), true);
    }

    void TearDown() override { stop(program); }

    // Starts the program; its standard error is kept for the QML check.
    void start()
    {
        errors.clear();
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&program, &QProcess::readyReadStandardError, [this] {
            const QByteArray more = program.readAllStandardError();
            errors += more;
            std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
        });
        program.start(QStringLiteral(VELTRIN_PROGRAM), QStringList {});
        ASSERT_TRUE(program.waitForStarted());
    }

    void quit()
    {
        pressControlAnd(XK_q);
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s)) << "Ctrl+Q did not quit";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        QObject::disconnect(&program, &QProcess::readyReadStandardError, nullptr, nullptr);
    }

    // Every element of the program's tree, depth first, with `visit` told
    // each one and its role; `visit` answers false to stop the walk.
    void walk(const std::function<bool(const AccessibleElement&, const QString& role)>& visit)
    {
        const auto root = bus->application(program.processId());
        if (!root)
            return;
        int budget = 6000;
        std::vector<AccessibleElement> pending { *root };
        while (!pending.empty() && budget-- > 0) {
            const AccessibleElement element = pending.back();
            pending.pop_back();
            if (!visit(element, bus->role(element)))
                return;
            const QList<AccessibleElement> children = bus->children(element);
            for (auto child = children.crbegin(); child != children.crend(); ++child)
                pending.push_back(*child);
        }
    }

    // The first element of `role` (any when empty) named `name`.
    std::optional<AccessibleElement> find(const QString& role, const QString& name)
    {
        std::optional<AccessibleElement> found;
        walk([&](const AccessibleElement& element, const QString& itsRole) {
            if ((role.isEmpty() || itsRole == role) && bus->name(element) == name)
                found = element;
            return !found;
        });
        return found;
    }

    // The sidebar's tabs: "name[ selected]|…".
    QString tabs()
    {
        QStringList read;
        walk([&](const AccessibleElement& element, const QString& role) {
            if (role == QLatin1String("page tab"))
                read.append(
                    bus->name(element) + (bus->states(element).selected ? QStringLiteral(" selected") : QString()));
            return true;
        });
        return read.join(u'|');
    }

    // The program's top-level window: its client window, at least 600 wide.
    std::optional<Window> mainWindow()
    {
        XSync(display, False);
        for (const veltrin::testing::ProgramWindow& window : veltrin::testing::programWindows(display)) {
            if (window.width >= 600)
                return window.id;
        }
        return std::nullopt;
    }

    // The window's place on the screen and its size.
    QRect geometry(Window window)
    {
        XSync(display, False);
        XWindowAttributes attributes {};
        XGetWindowAttributes(display, window, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    // Waits for the window and for its tabs on the bus (a start with twenty
    // desktops at once on a busy machine took over 30 s).
    Window shown()
    {
        std::optional<Window> window;
        EXPECT_TRUE(waitUntil([&] { return (window = mainWindow()).has_value(); }, 90s)) << "no window";
        EXPECT_TRUE(waitUntil([&] { return tabs().contains(QStringLiteral(" selected")); }, 90s))
            << "no tabs on the accessibility bus: " << tabs().toStdString();
        return window.value_or(0);
    }

    void key(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    }

    void pressControlAnd(KeySym symbol) { veltrin::testing::pressControlAnd(display, symbol); }

    void click(QPoint at) { veltrin::testing::clickAt(display, at.x(), at.y()); }

    // Clicks the middle of the element of `role` named `name`.
    bool clickOn(const QString& role, const QString& name)
    {
        const auto element = find(role, name);
        const auto place = element ? bus->extents(*element) : std::nullopt;
        if (!place || place->isEmpty())
            return false;
        click(place->center());
        return true;
    }

    // Turns the mouse wheel over the middle of `window`'s pages until the
    // element of `role` named `name` is wholly in view below the window's
    // band; answers its place then.
    std::optional<QRect> scrollTo(Window window, const QString& role, const QString& name)
    {
        const QRect frame = geometry(window);
        const QRect visible = frame.adjusted(0, 60, 0, -8); // below the 52-point band
        const auto element = find(role, name);
        for (int turn = 0; element && turn < 80; ++turn) {
            const std::optional<QRect> place = bus->extents(*element);
            if (place && visible.contains(*place)) {
                // Still there after a walk of the tree (many round trips,
                // frames apart): the page has stopped moving.
                (void)tabs();
                if (bus->extents(*element) == place)
                    return place;
                continue;
            }
            XTestFakeMotionEvent(display, -1, frame.x() + frame.width() * 2 / 3, frame.center().y(), 0);
            const unsigned button = place && place->top() < visible.top() ? 4 : 5;
            XTestFakeButtonEvent(display, button, True, 0);
            XTestFakeButtonEvent(display, button, False, 0);
            XSync(display, False);
            (void)tabs(); // a round trip through the program before the next look
        }
        return std::nullopt;
    }

    // Types `text` of lower-case letters into the focused field.
    void type(const QString& text)
    {
        for (const QChar letter : text)
            key(XStringToKeysym(QString(letter).toLatin1().constData()));
    }

    // The stored value of `key` in the program's settings file, as text.
    QString stored(const QString& key)
    {
        const QJsonObject values = QJsonDocument::fromJson(veltrin::testing::readFile(settingsFile())).object();
        const QJsonObject value = values.value(key).toObject();
        return value.isEmpty() ? QString() : value.begin().value().toVariant().toString();
    }
    QString settingsFile() const { return home.path() + QStringLiteral("/XDG_CONFIG_HOME/app.veltrin/defaults.json"); }

    // How light the window's band is, at its top right (0 black to 255 white).
    int bandLightness(Window window)
    {
        const QRect frame = geometry(window);
        return qGray(screen().pixel(frame.right() - 12, frame.top() + 12));
    }

    QImage screen()
    {
        XSync(display, False);
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        XImage* image = XGetImage(
            display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage copy = QImage(
            reinterpret_cast<const uchar*>(image->data), width, height, image->bytes_per_line, QImage::Format_RGB32)
                          .copy();
        XDestroyImage(image);
        return copy;
    }

    // Saves the screen as test-output/app/desktop-<name>.png.
    QImage screenshot(const QString& name)
    {
        const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
        QDir().mkpath(folder);
        QImage image = screen();
        image.save(folder + QStringLiteral("/desktop-") + name
            + (composited() ? QStringLiteral("-composited") : QString()) + QStringLiteral(".png"));
        return image;
    }

    // The lines of standard error that are QML's warnings.
    QStringList qmlWarnings() const
    {
        static const QRegularExpression qml(QStringLiteral("\\.qml:\\d+|^qml: "));
        QStringList found;
        for (const QString& line : QString::fromUtf8(errors).split(u'\n')) {
            if (qml.match(line).hasMatch())
                found.append(line);
        }
        return found;
    }

    // Chooses the entry below the current one with Down and opens it with Return.
    void nextPageByKeys()
    {
        key(XK_Down);
        key(XK_Return);
    }

    // Tiny speech and lip-reading models where the downloads would have put
    // them, the speech model hearing `words` in any sound, and the tests'
    // microphone, which plays a sine.
    void tinyModels(const QString& words)
    {
        const QString support = home.path() + QStringLiteral("/XDG_DATA_HOME/Veltrin");
        veltrin::testing::ParakeetScript script;
        script.vocabulary = { { QStringLiteral("1"), words } };
        script.steps = { { 0, veltrin::Parakeet::blank, { 1 }, { 0 } } };
        veltrin::testing::writeParakeet(support + QStringLiteral("/audio-v3"), script);
        veltrin::testing::writeFolder(support + QStringLiteral("/video-v5")); // "video/v4" keeps its first folder name
        environment.insert(QStringLiteral("GST_PLUGIN_PATH"), QStringLiteral(VELTRIN_TEST_GST_PLUGINS));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // GStreamer's plugin scanner is not built with the sanitizer, so it cannot
        // load the sanitized microphone plugin: the program scans in its own process.
        environment.insert(QStringLiteral("GST_REGISTRY_FORK"), QStringLiteral("no"));
#endif
    }

    // The window shown on the Debug page once the speech and lip-reading
    // models are both ready, so that a press counts.
    bool readyOnDebug()
    {
        if (!shown() || !clickOn(QStringLiteral("page tab"), QStringLiteral("Debug")))
            return false;
        const bool ready = waitUntil([&] { return activeModels() == 2; }, 90s);
        EXPECT_TRUE(ready) << "the speech and lip-reading models did not become ready: " << activeModels();
        return ready;
    }

    // Holds the shortcut down until the notch opens; the notch's place.
    std::optional<QRect> holdUntilTheNotchOpens()
    {
        holdShortcut(true);
        std::optional<QRect> notch;
        EXPECT_TRUE(waitUntil([&] { return (notch = unplaced(false)).has_value(); }, 20s))
            << "the take did not open the notch";
        return notch;
    }

    // How many models the Debug page shows as active (the speech and the
    // lip-reading model, once both are ready: a press counts only then).
    int activeModels()
    {
        int count = 0;
        walk([&](const AccessibleElement& element, const QString&) {
            count += bus->name(element) == QLatin1String("Active");
            return true;
        });
        return count;
    }

    // Holds the dictation shortcut (the right Control key) down or lets it go.
    void holdShortcut(bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_R), down ? True : False, 0);
        XSync(display, False);
    }

    // The program's windows that the window manager does not place: the
    // notch (under 200 high) and the celebration's burst window (taller).
    std::optional<QRect> unplaced(bool tall)
    {
        XSync(display, False);
        for (const veltrin::testing::ProgramWindow& window : veltrin::testing::programWindows(display)) {
            XWindowAttributes attributes {};
            if (window.topLevel && XGetWindowAttributes(display, window.id, &attributes) && attributes.override_redirect
                && (window.height > 200) == tall)
                return geometry(window.id);
        }
        return std::nullopt;
    }

    // Whether the level bars in `area` are lit in the accent (the
    // microphone's sine is heard; the rim is a paler tint).
    bool tinted(const QRect& area)
    {
        const QImage shot = screen().copy(area);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 80)
                    return true;
            }
        return false;
    }

    // Starts the program with models that hear `words`, holds the shortcut
    // and speaks for half a second (the length of the input, not a wait for
    // the program); the shortcut stays held.
    void speakInATake(const QString& words)
    {
        tinyModels(words);
        start();
        ASSERT_TRUE(readyOnDebug());
        QElapsedTimer speaking;
        speaking.start();
        const std::optional<QRect> notch = holdUntilTheNotchOpens();
        ASSERT_TRUE(notch);
        ASSERT_TRUE(waitUntil([&] { return tinted(*notch); }, 10s)) << "the take hears nothing";
        (void)waitUntil([&] { return speaking.elapsed() >= 500; }, 2s);
    }

    // The take's folder holds its whole audio and nothing unfinished, and its record names it.
    void expectOneTakeKept(const QString& words)
    {
        const QString support = home.path() + QStringLiteral("/XDG_DATA_HOME/Veltrin");
        const QDir samples(support + QStringLiteral("/samples"));
        const QStringList folders = samples.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1) << folders.join(u' ').toStdString();
        const QDir take(samples.filePath(folders.first()));
        EXPECT_GT(QFileInfo(take.filePath(QStringLiteral("audio.wav"))).size(), 44);
        EXPECT_EQ(take.entryList({ QStringLiteral("*.partial") }, QDir::Files), QStringList {});
        veltrin::Dataset store(support);
        const auto kept = store.page(std::nullopt);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept.first()->folder(), folders.first());
        EXPECT_TRUE(kept.first()->output().contains(words)) << kept.first()->output().toStdString();
    }

    static inline std::unique_ptr<Session> session;
    QTemporaryDir home;
    QProcess program;
    QByteArray errors;
    Display* display = nullptr;
    veltrin::platform::AtspiAccessibility* bus = nullptr;
    QProcessEnvironment environment;
    std::optional<veltrin::platform::Defaults> platform;
};

TEST_F(Desktop, everyPageByKeysTheFrameAcrossRestartsAndTheSidebarAtTheMinimumSize)
{
    start();
    Window window = shown();
    ASSERT_TRUE(window);
    EXPECT_EQ(tabs().toStdString(), "Dictation selected|Insights|Vocabulary|Settings|Debug|Signed in");
    screenshot(QStringLiteral("dictation"));

    // Tab reaches the sidebar; Down skips the locked Insights.
    ASSERT_TRUE(waitUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == window;
    })) << "the window manager gave the window no focus";
    key(XK_Tab);
    const QStringList pages { QStringLiteral("Vocabulary"), QStringLiteral("Settings"), QStringLiteral("Debug") };
    for (const QString& page : pages) {
        nextPageByKeys();
        ASSERT_TRUE(waitUntil([&] { return tabs().contains(page + QStringLiteral(" selected")); }, 20s))
            << page.toStdString() << ": " << tabs().toStdString();
        // The page draws before its screenshot: one more read of the bus is a round trip.
        (void)tabs();
        screenshot(page.toLower());
    }
    key(XK_Home);
    key(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return tabs().startsWith(QStringLiteral("Dictation selected")); }, 20s));

    // Moved and resized, then quit: the next start keeps the frame.
    XMoveResizeWindow(display, window, 90, 70, 1040, 640);
    XSync(display, False);
    ASSERT_TRUE(waitUntil([&] { return geometry(window).size() == QSize(1040, 640); }, 10s));
    const QRect frame = geometry(window);
    // The frame is kept once the window stops moving.
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile file(settingsFile());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                if (it.key().startsWith(QStringLiteral("windowFrame."))
                    && it.value()[QStringLiteral("string")].toString().endsWith(u" 1040 640"))
                    return true;
            }
            return false;
        },
        20s))
        << "the frame was not stored: " << veltrin::testing::readFile(settingsFile()).toStdString();
    quit();
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");

    start();
    window = shown();
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return geometry(window) == frame; }, 10s))
        << "at " << geometry(window).x() << "," << geometry(window).y() << " " << geometry(window).width() << "x"
        << geometry(window).height() << ", was " << frame.x() << "," << frame.y();

    // At the minimum size the sidebar keeps its width and takes clicks.
    XResizeWindow(display, window, 300, 200);
    XSync(display, False);
    ASSERT_TRUE(waitUntil([&] { return geometry(window).size() == QSize(863, 448); }, 10s))
        << geometry(window).width() << "x" << geometry(window).height();
    const auto sidebar = find(QStringLiteral("page tab list"), QStringLiteral("Pages"));
    ASSERT_TRUE(sidebar);
    std::optional<QRect> column;
    ASSERT_TRUE(
        waitUntil([&] { return (column = bus->extents(*sidebar)) && column->right() < geometry(window).right(); }));
    EXPECT_EQ(column->width(), 180);
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Settings")));
    EXPECT_TRUE(waitUntil([&] { return tabs().contains(QStringLiteral("Settings selected")); }, 20s))
        << tabs().toStdString();
    screenshot(QStringLiteral("minimum"));
    quit();
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");
}

// The settings a user changes on the pages take at once and stay; Sign Out
// brings the sign-in step.
TEST_F(Desktop, aWordAddedAndDarkStayAcrossARestartAndSignOutBringsTheSignInStep)
{
    start();
    Window window = shown();
    ASSERT_TRUE(window);

    // A word added on Vocabulary.
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Vocabulary")));
    ASSERT_TRUE(waitUntil([&] { return find(QString(), QStringLiteral("Add a word")).has_value(); }, 20s));
    // Typed only once the field has the focus: under load the window manager
    // may hand the window the input focus after the first click.
    const auto focused = [&] {
        const auto element = find(QString(), QStringLiteral("Add a word"));
        return element && bus->states(*element).focused;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto field = scrollTo(window, QString(), QStringLiteral("Add a word"));
            if (field)
                click(field->center());
            return field && waitUntil(focused, 2s);
        },
        30s))
        << "the field did not take the focus";
    type(QStringLiteral("zorblax"));
    key(XK_Return);
    ASSERT_TRUE(waitUntil([&] { return find(QString(), QStringLiteral("zorblax")).has_value(); }, 20s))
        << "the word is not listed";

    // Dark, chosen on Settings, draws the window dark at once.
    const int light = bandLightness(window);
    EXPECT_GT(light, 200);
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Settings")));
    ASSERT_TRUE(
        waitUntil([&] { return find(QStringLiteral("radio button"), QStringLiteral("Dark")).has_value(); }, 20s));
    // A press on a list still easing from the wheel only stops it: the user
    // looks again and presses again.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto dark = scrollTo(window, QStringLiteral("radio button"), QStringLiteral("Dark"));
            if (dark)
                click(dark->center());
            return dark && waitUntil([&] { return bandLightness(window) < 80; }, 2s);
        },
        30s))
        << "Dark did not apply: " << bandLightness(window);
    screenshot(QStringLiteral("dark"));
    quit();
    EXPECT_EQ(stored(QStringLiteral("vocabulary")), QStringLiteral("zorblax"));
    EXPECT_EQ(stored(QStringLiteral("theme")), QStringLiteral("Dark"));
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");

    // The next start keeps both.
    start();
    window = shown();
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return bandLightness(window) < 80; }, 10s));
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Vocabulary")));
    EXPECT_TRUE(waitUntil([&] { return find(QString(), QStringLiteral("zorblax")).has_value(); }, 20s))
        << "the word did not stay";
    screenshot(QStringLiteral("vocabulary-dark"));

    // Sign Out on the Account page: the pages go and the sign-in step shows.
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Signed in")));
    ASSERT_TRUE(waitUntil([&] { return find(QString(), QStringLiteral("Sign Out")).has_value(); }, 20s));
    const auto signOut = scrollTo(window, QString(), QStringLiteral("Sign Out"));
    ASSERT_TRUE(signOut);
    screenshot(QStringLiteral("account"));
    click(signOut->center());
    EXPECT_TRUE(waitUntil([&] { return tabs().isEmpty() && stored(QStringLiteral("account")).isEmpty(); }, 20s))
        << tabs().toStdString();
    std::optional<Window> onboarding;
    EXPECT_TRUE(waitUntil([&] { return (onboarding = mainWindow()) && geometry(*onboarding).width() == 680; }, 20s));
    screenshot(QStringLiteral("signed-out"));
    quit();
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");
}

// The notch while a take records and after it, and the celebration the take
// earns: the shortcut (the right Control key) held through XTest on a desktop
// of the program's own; also run with a compositor (app_desktop_composited).
TEST_F(Desktop, aTakeShowsTheNotchItsBarsAndItsCelebrationThenFoldsAway)
{
    // " World" and 499 words more: 500 words in one take earn "Monologue", whose
    // celebration bursts out of the notch.
    tinyModels(QStringLiteral(" World") + QStringLiteral(" again").repeated(499));
    start();
    const Window window = shown();
    ASSERT_TRUE(window);
    // Behind the notch, the Debug page shows the two models' states; the
    // root window grey, so the black notch shows on it.
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Debug")));
    XSetWindowBackground(display, DefaultRootWindow(display), 0x808080);
    XClearWindow(display, DefaultRootWindow(display));

    const auto notch = [&] { return unplaced(false); };
    const auto hold = [&](bool down) { holdShortcut(down); };
    EXPECT_TRUE(waitUntil([&] { return activeModels() == 2; }, 90s))
        << "the speech and lip-reading models did not become ready: " << activeModels();
    std::optional<QRect> opened;
    hold(true);
    EXPECT_TRUE(waitUntil([&] { return (opened = notch()).has_value(); }, 20s)) << "the take did not open the notch";
    if (!opened) {
        hold(false);
        quit();
        return;
    }
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    EXPECT_EQ(opened->top(), 0);
    EXPECT_NEAR(opened->center().x(), screenWidth / 2, 1);
    // The notch, four times its size, beside the whole screen.
    const auto closeUp = [&](const QString& name) {
        const QRect area(opened->center().x() - 130, 0, 260, 40);
        screenshot(name)
            .copy(area)
            .scaled(area.size() * 4)
            .save(QStringLiteral(VELTRIN_TEST_OUTPUT) + QStringLiteral("/desktop-") + name
                + (composited() ? QStringLiteral("-composited") : QString()) + QStringLiteral("-notch.png"));
    };
    QElapsedTimer speaking;
    speaking.start();
    EXPECT_TRUE(waitUntil([&] { return tinted(*opened); }, 10s)) << "no level bars";
    closeUp(QStringLiteral("take-recording"));
    // The user speaks for two seconds (the length of the input, not a wait
    // for the program): a take heard as speech.
    (void)waitUntil([&] { return speaking.elapsed() >= 2000; }, 3s);
    hold(false);
    closeUp(QStringLiteral("take-released"));
    // The celebration: its burst window shows the emoji (saturated pixels).
    std::optional<QRect> burst;
    EXPECT_TRUE(waitUntil([&] { return (burst = unplaced(true)).has_value(); }, 30s)) << "no celebration";
    const auto colourful = [&](const QRect& area) {
        const QImage shot = screen().copy(area);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y).hsvSaturation() > 150 && shot.pixelColor(x, y).value() > 100;
        return count;
    };
    if (burst) {
        EXPECT_TRUE(waitUntil([&] { return colourful(*burst) > 200; }, 10s)) << "no emoji: " << colourful(*burst);
        screenshot(QStringLiteral("take-celebrating"));
    }
    // After the take the notch folds and goes, and the take is listed.
    EXPECT_TRUE(waitUntil([&] { return !notch().has_value(); }, 30s)) << "the notch stayed";
    screenshot(QStringLiteral("take-after"));
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Dictation")));
    EXPECT_TRUE(waitUntil(
        [&] {
            bool found = false;
            walk([&](const AccessibleElement& element, const QString&) {
                found = bus->name(element).contains(QStringLiteral("World"));
                return !found;
            });
            return found;
        },
        20s))
        << "the take's text is not listed";
    screenshot(QStringLiteral("take-listed"));
    quit();
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");
}

// A microphone that gives nothing at all (muted, a sound server that hangs):
// the take does not vanish unsaid. The notch names the microphone beside
// itself, and nothing is kept.
TEST_F(Desktop, aTakeTheMicrophoneGaveNothingNamesItInTheNotchAndKeepsNothing)
{
    tinyModels(QStringLiteral(" World"));
    environment.insert(QStringLiteral("VELTRIN_TEST_MICROPHONE"), QStringLiteral("silent"));
    start();
    ASSERT_TRUE(readyOnDebug());
    XSetWindowBackground(display, DefaultRootWindow(display), 0x808080);
    XClearWindow(display, DefaultRootWindow(display));

    QElapsedTimer speaking;
    speaking.start();
    const std::optional<QRect> notch = holdUntilTheNotchOpens();
    ASSERT_TRUE(notch);
    // The user speaks for half a second (the length of the input, not a wait
    // for the program), and the microphone gives nothing.
    (void)waitUntil([&] { return speaking.elapsed() >= 500; }, 2s);
    holdShortcut(false);
    // The label stands right of the notch, white on its black.
    const QRect label(notch->center().x() + 100, 2, 160, 20);
    const auto lettered = [&] {
        const QImage shot = screen().copy(label);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y).lightness() > 200;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return lettered() > 40; }, 30s)) << "no words beside the notch: " << lettered();
    const QRect area(notch->center().x() - 200, 0, 500, 40);
    screenshot(QStringLiteral("take-unheard"))
        .copy(area)
        .scaled(area.size() * 4)
        .save(QStringLiteral(VELTRIN_TEST_OUTPUT) + QStringLiteral("/desktop-take-unheard")
            + (composited() ? QStringLiteral("-composited") : QString()) + QStringLiteral("-notch.png"));
    EXPECT_TRUE(waitUntil([&] { return !unplaced(false).has_value(); }, 30s)) << "the notch stayed";
    quit();
    const QString support = home.path() + QStringLiteral("/XDG_DATA_HOME/Veltrin");
    EXPECT_TRUE(veltrin::Dataset(support).page(std::nullopt).isEmpty()) << "a take without sound was kept";
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");
}

// Quitting just after a take's release, by Ctrl+Q in the window or by
// SIGTERM (the session ending): the program first pastes and keeps the take,
// and then ends, within its bound.
struct QuitCase {
    const char* way; // "ctrlQ" or "sigterm"
    int after; // milliseconds from the release
};

class QuitAfterATake : public Desktop, public ::testing::WithParamInterface<QuitCase> { };

TEST_P(QuitAfterATake, keepsTheTakeWithItsFilesAndEndsWithinTheBound)
{
    const QuitCase& c = GetParam();
    // The user's own copy, which the paste borrows the clipboard from; a
    // desktop without a clipboard manager.
    using veltrin::platform::X11Clipboard;
    const veltrin::platform::ClipboardContents users { { "UTF8_STRING", "the user's own copy" } };
    std::optional<X11Clipboard> copied(std::in_place, X11Clipboard::Selection::clipboard,
        session->displayName.toLatin1(), X11Clipboard::Handing::direct, QString());
    ASSERT_TRUE(copied->write(users));
    ASSERT_NO_FATAL_FAILURE(speakInATake(QStringLiteral(" Kept words")));
    holdShortcut(false);
    // The one delay that is the point: the user quits this long after the release.
    QThread::msleep(static_cast<unsigned long>(c.after));
    if (qstrcmp(c.way, "ctrlQ") == 0)
        pressControlAnd(XK_q);
    else
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s)) << "the program runs on";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QObject::disconnect(&program, &QProcess::readyReadStandardError, nullptr, nullptr);
    // The program says so when its bound ran out before the take was kept.
    EXPECT_FALSE(errors.contains("Quit after")) << errors.toStdString();
    expectOneTakeKept(QStringLiteral("Kept words"));
    // The program gone, the clipboard holds the user's copy again, or the
    // take's text where the quit came before its paste: never nothing.
    copied.reset();
    X11Clipboard reader(
        X11Clipboard::Selection::clipboard, session->displayName.toLatin1(), X11Clipboard::Handing::direct, QString());
    const auto after = reader.read([] { return false; });
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(*after == users || std::any_of(after->cbegin(), after->cend(), [](const auto& entry) {
        return entry.data.contains("Kept words");
    })) << (after->isEmpty() ? std::string("(empty)") : after->first().data.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Desktop, QuitAfterATake,
    ::testing::Values(QuitCase { "ctrlQ", 0 }, QuitCase { "ctrlQ", 10 }, QuitCase { "ctrlQ", 50 },
        QuitCase { "ctrlQ", 200 }, QuitCase { "sigterm", 0 }, QuitCase { "sigterm", 10 }, QuitCase { "sigterm", 50 },
        QuitCase { "sigterm", 200 }),
    [](const auto& info) { return std::string(info.param.way) + std::to_string(info.param.after) + "ms"; });

// The X server gone mid-take (it crashed, or the Wayland compositor that ran
// it ended) while the shortcut is held: the program ends the take as a
// release does, keeps it with its audio, and only then ends, within its
// bound. Runs on its own (ctest app_desktop_display_loss): the desktop goes.
TEST_F(Desktop, theDisplayGoneMidTakeKeepsTheTakeBeforeTheProgramEnds)
{
    ASSERT_NO_FATAL_FAILURE(speakInATake(QStringLiteral(" Kept words")));

    // This process lets go of the display first: its own Xlib would end it.
    XCloseDisplay(std::exchange(session->display, nullptr));
    display = nullptr;
    session->server.kill();
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s)) << "the program runs on";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    QObject::disconnect(&program, &QProcess::readyReadStandardError, nullptr, nullptr);
    EXPECT_TRUE(errors.contains("The X display's connection broke")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Quit after")) << errors.toStdString();
    session.reset();
    expectOneTakeKept(QStringLiteral("Kept words"));
}

} // namespace
