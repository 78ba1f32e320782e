// The built program on a desktop of its own, for an onboarded, signed-in user:
// an X server (Xvfb) with a window manager (openbox) and a tray host
// (trayer), the private session bus and throwaway keyring of
// with-test-keyring.sh, and an accessibility bus beside them. The test reads
// the window as a screen reader does (the tabs, their names, states and
// places), drives it with XTest keys and clicks, and leaves screenshots of
// each page under test-output/app. Skips when a tool is not installed.

#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/core/Defaults.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "Xvfb", "openbox", "trayer" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed; the desktop test needs it";
        }
        if (!QFile::exists(launcher))
            GTEST_SKIP() << "at-spi-bus-launcher is not installed; the desktop test needs it";
        if (qgetenv("VELTRIN_TEST_KEYRING") != "private")
            GTEST_SKIP() << "runs under with-test-keyring.sh (ctest app_desktop)";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.start()) << server.error();
        displayName = QString::fromLatin1(server.display());
        display = XOpenDisplay(displayName.toLatin1().constData());
        ASSERT_TRUE(display);
        XSetErrorHandler(&veltrin::testing::ignoreGoneWindows);

        environment = veltrin::testing::programEnvironment(home.path(), displayName);
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));

        // The accessibility bus of this display, on the wrapper's session bus.
        startHelper(accessibilityBus, launcher, { QStringLiteral("--launch-immediately") });
        startHelper(windowManager, QStringLiteral("openbox"), {});
        ASSERT_TRUE(waitUntil([&] { return windowManaged(); }, 20s)) << "openbox did not manage the display";
        startHelper(tray, QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("24") });
        // This process reads the trees through the same display's bus.
        qputenv("DISPLAY", displayName.toLatin1());
        bus.emplace();

        // An onboarded, signed-in user who has turned on the Debug page.
        platform.emplace(home.path() + QStringLiteral("/XDG_CONFIG_HOME/app.veltrin/defaults.json"));
        platform->set(QStringLiteral("onboarded"), true);
        platform->set(QStringLiteral("account"), QByteArray("{\"userId\":\"u-1\"}"));
        platform->set(QStringLiteral("debugShown"), true);
    }

    void TearDown() override
    {
        bus.reset();
        if (display)
            XCloseDisplay(std::exchange(display, nullptr));
        for (QProcess* process : { &program, &tray, &windowManager, &accessibilityBus })
            stop(*process);
    }

    void startHelper(QProcess& process, const QString& program, const QStringList& arguments)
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

    // The first element of `role` named `name`.
    std::optional<AccessibleElement> find(const QString& role, const QString& name)
    {
        std::optional<AccessibleElement> found;
        walk([&](const AccessibleElement& element, const QString& itsRole) {
            if (itsRole == role && bus->name(element) == name)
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
                read.append(bus->name(element) + (bus->states(element).selected ? QStringLiteral(" selected") : QString()));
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

    // Waits for the window and for its tabs on the bus.
    Window shown()
    {
        std::optional<Window> window;
        EXPECT_TRUE(waitUntil([&] { return (window = mainWindow()).has_value(); }, 30s)) << "no window";
        EXPECT_TRUE(waitUntil([&] { return tabs().contains(QStringLiteral(" selected")); }, 30s))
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

    QImage screen()
    {
        XSync(display, False);
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height),
            AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage copy = QImage(reinterpret_cast<const uchar*>(image->data), width, height, image->bytes_per_line,
            QImage::Format_RGB32)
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
        image.save(folder + QStringLiteral("/desktop-") + name + QStringLiteral(".png"));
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

    QTemporaryDir home;
    veltrin::testing::PrivateXServer server;
    QProcess accessibilityBus;
    QProcess windowManager;
    QProcess tray;
    QProcess program;
    QByteArray errors;
    QString displayName;
    Display* display = nullptr;
    QProcessEnvironment environment;
    std::optional<veltrin::platform::AtspiAccessibility> bus;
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
            QFile file(home.path() + QStringLiteral("/XDG_CONFIG_HOME/app.veltrin/defaults.json"));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                if (it.key().startsWith(QStringLiteral("windowFrame.")) && it.value()[QStringLiteral("string")].toString().endsWith(u" 1040 640"))
                    return true;
            }
            return false;
        },
        20s))
        << "the frame was not stored: " << veltrin::testing::readFile(home.path() + QStringLiteral("/XDG_CONFIG_HOME/app.veltrin/defaults.json")).toStdString();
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
    ASSERT_TRUE(waitUntil([&] { return (column = bus->extents(*sidebar)) && column->right() < geometry(window).right(); }));
    EXPECT_EQ(column->width(), 180);
    ASSERT_TRUE(clickOn(QStringLiteral("page tab"), QStringLiteral("Settings")));
    EXPECT_TRUE(waitUntil([&] { return tabs().contains(QStringLiteral("Settings selected")); }, 20s)) << tabs().toStdString();
    screenshot(QStringLiteral("minimum"));
    quit();
    EXPECT_EQ(qmlWarnings().join(u'\n').toStdString(), "");
}

} // namespace
