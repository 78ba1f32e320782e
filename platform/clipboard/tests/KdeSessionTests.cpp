// A take's text arriving whole in a native GTK terminal of a KDE Plasma
// Wayland session of the test's own: the text through KWin's data control,
// the terminal's paste chord through the desktop portal's remote desktop
// keyboard (which KDE grants without a dialog). With KWin's XWayland, the
// write waits for XWayland's selection only while an X11 application is in
// front.

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/XWaylandHanding.hpp"
#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

// Xlib's macros break Qt's headers: it comes last.
#include <X11/Xlib.h>

namespace veltrin::platform {
namespace {

using testing::PrivateDesktop;
using testing::waitUntil;

class KdeSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = PrivateDesktop::missing(PrivateDesktop::Desktop::kde); !missing.empty())
            GTEST_SKIP() << missing;
        if (!session.start())
            GTEST_SKIP() << "KWin cannot run here: " << session.error();
    }

    PrivateDesktop session { PrivateDesktop::Desktop::kde };
};

TEST_F(KdeSession, TheRemoteDesktopKeyboardAndDataControlDeliverTheTextWhole)
{
    ASSERT_TRUE(session.startRecorder()) << session.error();

    MemoryKeychain keychain;
    PortalKeyPoster keys(KeySession::offeredPortals()[KeySession::remoteDesktop], keychain);
    ASSERT_TRUE(waitUntil([&] { return keys.canPost(); })) << keys.failure().toStdString();
    // The terminal's window takes the focus some time after its shell runs:
    // Return reaches it once it has.
    // One Return at a time, each waited for, so none is still on its way.
    ASSERT_TRUE(waitUntil([&] {
        (void)keys.pressReturn();
        return waitUntil([&] { return session.recorded().contains('\r'); }, std::chrono::milliseconds(500));
    }));
    session.clearRecorded();

    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, session.socket());
    const QByteArray text = "café € 👍";
    ASSERT_TRUE(clipboard.write({ { "text/plain;charset=utf-8", text }, { "text/plain", text } }));
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::controlShiftV));
    EXPECT_TRUE(session.waitForRecorded(text)) << session.recorded().toHex().toStdString();
}

// Both selections over one connection, as the session's are, seen by another
// client: a write counts as written only when the compositor took it.
TEST_F(KdeSession, DataControlWritesBothSelectionsOrSaysItDidNot)
{
    const auto never = [] { return false; };
    const auto connection = DataControlClipboard::connection(session.socket());
    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, connection);
    DataControlClipboard primary(DataControlClipboard::Selection::primary, connection);
    DataControlClipboard otherClipboard(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard otherPrimary(DataControlClipboard::Selection::primary, session.socket());
    ASSERT_TRUE(clipboard.write({ { "text/plain", "copied" } }));
    EXPECT_EQ(otherClipboard.read(never), (ClipboardContents { { "text/plain", "copied" } }));
    const auto written = primary.write({ { "text/plain", "selected" } });
    const auto seen = otherPrimary.read(never);
    EXPECT_EQ(written.has_value(), (seen == ClipboardContents { { "text/plain", "selected" } }))
        << "written: " << written.has_value();
    EXPECT_EQ(clipboard.read(never), (ClipboardContents { { "text/plain", "copied" } }));
}

// What an X11 application pastes into `window` from the clipboard, as
// UTF8_STRING; empty when the owner gives nothing within the limit.
QByteArray pasted(Display* x, Window window)
{
    const Atom property = XInternAtom(x, "VELTRIN_PASTED", False);
    XConvertSelection(
        x, XInternAtom(x, "CLIPBOARD", False), XInternAtom(x, "UTF8_STRING", False), property, window, CurrentTime);
    XFlush(x);
    XEvent event {};
    if (!waitUntil(
            [&] { return XCheckTypedWindowEvent(x, window, SelectionNotify, &event) == True; }, std::chrono::seconds(5))
        || event.xselection.property == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    QByteArray text;
    if (XGetWindowProperty(
            x, window, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after, &value)
            == Success
        && value)
        text = QByteArray(reinterpret_cast<const char*>(value), qsizetype(count));
    if (value)
        XFree(value);
    return text;
}

// KWin keeps XWayland's focus on a window of its own while no X11 window is
// in front, and hands a write on to XWayland only while one is: the write
// waits for that alone, and then the X11 application pastes what was
// written.
TEST(KdeSessionWithXWayland, AWriteWaitsForXWaylandOnlyWhileAnX11ApplicationIsInFront)
{
    if (const auto missing = PrivateDesktop::missing(PrivateDesktop::Desktop::kde); !missing.empty())
        GTEST_SKIP() << missing;
    PrivateDesktop session(PrivateDesktop::Desktop::kde, true);
    ASSERT_TRUE(session.start()) << session.error();
    const testing::EnvironmentVariable authority("XAUTHORITY", session.x11Authority());
    Display* x = XOpenDisplay(session.x11Display().constData());
    ASSERT_NE(x, nullptr) << session.x11Display().toStdString();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    EXPECT_NE(focus, Window(None)) << "XWayland's focus is on no window";

    testing::LogCapture log;
    const auto missed = [&] {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
            [](const testing::LogLine& line) { return line.message.contains(QStringLiteral("got no new owner")); });
    };
    XWaylandHanding clipboard(
        std::make_unique<DataControlClipboard>(DataControlClipboard::Selection::clipboard, session.socket()),
        XWaylandHanding::Selection::clipboard, session.x11Display());
    ASSERT_TRUE(clipboard.write({ { "text/plain;charset=utf-8", "for the terminal" } }));
    EXPECT_FALSE(missed()) << "the write waited for XWayland with no X11 window in front";

    // An X11 application's window, which KWin activates as it maps.
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    ASSERT_TRUE(waitUntil([&] {
        XGetInputFocus(x, &focus, &revert);
        return focus == window;
    })) << "KWin did not give the X11 window the focus";
    const QByteArray text = "café €";
    ASSERT_TRUE(clipboard.write({ { "text/plain;charset=utf-8", text } }));
    EXPECT_EQ(pasted(x, window), text);
    XCloseDisplay(x);
}

} // namespace
} // namespace veltrin::platform
