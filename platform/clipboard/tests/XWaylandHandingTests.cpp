// A data-control write handed on to XWayland, on the test's X server
// (with-xvfb.sh): a stand-in for the data control plays the compositor, and
// the window manager (its window named by the root's
// _NET_SUPPORTING_WM_CHECK), making its window the selection's owner some
// time after its write returned, or never. The X11 application in front is a
// window of another client with the keyboard's focus; while a native window
// is in front, XWayland's focus is on no window (as sway leaves it) or on the
// manager's own (as KWin keeps it).

#include "platform/clipboard/XWaylandHanding.hpp"

#include "tests/support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using veltrin::platform::ClipboardContents;
using veltrin::platform::XWaylandHanding;

// Which window has the keyboard's focus.
enum class Focus { application, none, manager };

// The compositor's side: its write returns at once, and `handsOn` later (if
// at all) its window owns XWayland's primary selection.
class LateCompositor final : public veltrin::platform::SystemClipboard {
public:
    LateCompositor(std::optional<std::chrono::milliseconds> handsOn, Focus focus = Focus::application)
        : m_handsOn(handsOn)
        , m_display(XOpenDisplay(nullptr))
        , m_window(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0))
        , m_managerCheck(XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False))
        , m_application(XOpenDisplay(nullptr))
        , m_applicationWindow(XCreateSimpleWindow(m_application, DefaultRootWindow(m_application), 0, 0, 1, 1, 0, 0, 0))
    {
        XChangeProperty(m_display, DefaultRootWindow(m_display), m_managerCheck, XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&m_window), 1);
        XMapWindow(m_display, m_window);
        XSync(m_display, False); // mapped: without a window manager, at once
        XMapWindow(m_application, m_applicationWindow);
        XSync(m_application, False);
        const Window focused = focus == Focus::application ? m_applicationWindow
            : focus == Focus::manager                      ? m_window
                                                           : None;
        XSetInputFocus(m_display, focused, RevertToNone, CurrentTime);
        XSync(m_display, False);
    }
    ~LateCompositor() override
    {
        if (m_handing.joinable())
            m_handing.join();
        XCloseDisplay(m_application);
        XDeleteProperty(m_display, DefaultRootWindow(m_display), m_managerCheck);
        XCloseDisplay(m_display);
    }

    [[nodiscard]] qint64 change() override { return m_writes; }
    [[nodiscard]] std::optional<ClipboardContents> read(const std::function<bool()>&) override { return {}; }
    std::optional<qint64> write(const ClipboardContents&) override
    {
        if (m_handsOn) {
            m_handing = std::thread([this] {
                std::this_thread::sleep_for(*m_handsOn);
                XSetSelectionOwner(m_display, XInternAtom(m_display, "PRIMARY", False), m_window, CurrentTime);
                XSync(m_display, False);
            });
        }
        return ++m_writes;
    }

    [[nodiscard]] Window window() const { return m_window; }

private:
    const std::optional<std::chrono::milliseconds> m_handsOn;
    Display* const m_display;
    const Window m_window;
    const Atom m_managerCheck;
    Display* const m_application;
    const Window m_applicationWindow;
    std::thread m_handing;
    qint64 m_writes = 0;
};

Window primaryOwner()
{
    Display* display = XOpenDisplay(nullptr);
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "PRIMARY", False));
    XCloseDisplay(display);
    return owner;
}

const ClipboardContents text { { "UTF8_STRING", "Hello there" } };

TEST(XWaylandHandingTest, AWriteReturnsOnceXWaylandsSelectionChangedHands)
{
    auto compositor = std::make_unique<LateCompositor>(100ms);
    const Window window = compositor->window();
    XWaylandHanding primary(std::move(compositor), XWaylandHanding::Selection::primary);
    EXPECT_EQ(primary.write(text), 1);
    EXPECT_EQ(primaryOwner(), window);
}

TEST(XWaylandHandingTest, AWriteNeverHandedOnStillCountsAfterThePatienceAndSaysSoOnce)
{
    veltrin::testing::LogCapture log;
    XWaylandHanding primary(std::make_unique<LateCompositor>(std::nullopt), XWaylandHanding::Selection::primary);
    EXPECT_EQ(primary.write(text), 1);
    EXPECT_EQ(primary.write(text), 2);
    int told = 0;
    for (const auto& line : log.lines())
        told += line.message.contains(QStringLiteral("got no new owner")) ? 1 : 0;
    EXPECT_EQ(told, 1);
}

// A native window in front, XWayland's focus on no window or on the window
// manager's own: a compositor that hands nothing on is not waited for.
class XWaylandHandingFront : public ::testing::TestWithParam<Focus> { };

TEST_P(XWaylandHandingFront, WithANativeWindowInFrontAWriteWaitsForNoHandOver)
{
    veltrin::testing::LogCapture log;
    XWaylandHanding primary(
        std::make_unique<LateCompositor>(std::nullopt, GetParam()), XWaylandHanding::Selection::primary);
    EXPECT_EQ(primary.write(text), 1);
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.message.contains(QStringLiteral("got no new owner")));
}

INSTANTIATE_TEST_SUITE_P(Focus, XWaylandHandingFront, ::testing::Values(Focus::none, Focus::manager),
    [](const auto& info) { return std::string(info.param == Focus::none ? "none" : "manager"); });

} // namespace
