// A data-control write handed on to XWayland, on the test's X server
// (with-xvfb.sh): a stand-in for the data control plays the compositor,
// making a window of its own the selection's owner some time after its
// write returned, or never; the X11 application in front is a window of the
// stand-in's with the keyboard's focus.

#include "platform/clipboard/XWaylandHanding.hpp"

#include "tests/support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using veltrin::platform::ClipboardContents;
using veltrin::platform::XWaylandHanding;

// The compositor's side: its write returns at once, and `handsOn` later (if
// at all) its window owns XWayland's primary selection. With `xFront`, its
// window has the keyboard's focus, else no window has.
class LateCompositor final : public veltrin::platform::SystemClipboard {
public:
    LateCompositor(std::optional<std::chrono::milliseconds> handsOn, bool xFront = true)
        : m_handsOn(handsOn)
        , m_display(XOpenDisplay(nullptr))
        , m_window(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0))
    {
        XMapWindow(m_display, m_window);
        XSync(m_display, False); // mapped: without a window manager, at once
        XSetInputFocus(m_display, xFront ? m_window : None, RevertToNone, CurrentTime);
        XSync(m_display, False);
    }
    ~LateCompositor() override
    {
        if (m_handing.joinable())
            m_handing.join();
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

TEST(XWaylandHandingTest, WithANativeWindowInFrontAWriteWaitsForNoHandOver)
{
    veltrin::testing::LogCapture log;
    XWaylandHanding primary(std::make_unique<LateCompositor>(std::nullopt, false), XWaylandHanding::Selection::primary);
    EXPECT_EQ(primary.write(text), 1);
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.message.contains(QStringLiteral("got no new owner")));
}

} // namespace
