// A take's text arriving whole in a native GTK terminal of a KDE Plasma
// Wayland session of the test's own: the text through KWin's data control,
// the terminal's paste chord through the desktop portal's remote desktop
// keyboard (which KDE grants without a dialog).

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace veltrin::platform
