// The remote desktop keyboard typing keysyms on a GNOME and a KDE Plasma
// session of the test's own (mutter or KWin, each with its desktop's portal),
// into a native GTK terminal that records what it is typed: every character
// arrives, in order, with capitals (the compositor holds Shift around their
// keys), punctuation, digits and letters typed twice in a row, where a plain
// key's release and the next key's press go to the portal together.

#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include "tests/support/DesktopKeyboard.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrin::platform {
namespace {

using testing::PrivateDesktop;

void typesInOrder(PrivateDesktop::Desktop kind)
{
    if (const auto missing = PrivateDesktop::missing(kind); !missing.empty())
        GTEST_SKIP() << missing;
    PrivateDesktop desktop(kind);
    if (!desktop.start())
        GTEST_SKIP() << "the compositor cannot run here: " << desktop.error();
    ASSERT_TRUE(desktop.startRecorder()) << desktop.error();
    const testing::EnvironmentVariable wayland("WAYLAND_DISPLAY", desktop.socket());
    MemoryKeychain keychain;
    PortalKeyPoster keys(KeySession::offeredPortals()[KeySession::remoteDesktop], keychain);
    const std::string unready = testing::readyIntoRecorder(desktop, keys);
    ASSERT_TRUE(unready.empty()) << unready;

    // Capitals beside their own small letters ("aAa", "Ss"), digits beside
    // the symbols on their keys ("1!1"), letters twice and three times in a
    // row, and a second text that starts with the key the first ended on.
    const QByteArray first = "The Committee's 2 Members (Anna & Bob) said: \"Yes!\" -- 1!1 aAa 100 + 99 = 199; "
                             "~a_b|c <x> {y} [z] ?/ `Hello, World!` zzz Ss\n";
    const QByteArray second = "\nsee Mississippi, bookkeeper: all OK.";
    ASSERT_TRUE(keys.canType(QString::fromUtf8(first)));
    ASSERT_TRUE(keys.type(QString::fromUtf8(first)));
    ASSERT_TRUE(keys.type(QString::fromUtf8(second)));
    // A raw terminal reads Return as a carriage return.
    QByteArray expected = first + second;
    expected.replace('\n', '\r');
    EXPECT_TRUE(desktop.waitForRecorded(expected)) << desktop.recorded().toStdString();
}

// GNOME first: its accessibility bus is the session's own, and a KDE session
// before it would leave one the session bus started in its place.
TEST(PortalTyping, EveryCharacterArrivesInOrderOnGnome)
{
    typesInOrder(PrivateDesktop::Desktop::gnome);
}

TEST(PortalTyping, EveryCharacterArrivesInOrderOnKde)
{
    typesInOrder(PrivateDesktop::Desktop::kde);
}

} // namespace
} // namespace veltrin::platform
