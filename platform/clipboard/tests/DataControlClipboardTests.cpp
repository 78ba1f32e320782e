// The clipboard through the compositor's data control on a headless sway of
// the test's own: what another client wrote comes back type by type, and a
// native terminal pastes what we wrote with its own chords.

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/input/VirtualKeyboardPoster.hpp"

#include "tests/support/PrivateSway.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

const auto never = [] { return false; };

QByteArray large(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

class DataControlClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(session.start()) << session.error();
    }

    testing::PrivateSway session;
};

TEST_F(DataControlClipboardTest, ReadsEveryTypeAnotherClientWroteInItsOrder)
{
    DataControlClipboard user(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard ours(DataControlClipboard::Selection::clipboard, session.socket());
    const qint64 before = ours.change();
    const ClipboardContents users { { "text/plain;charset=utf-8", "the user's own café €" },
        { "image/png", large(3 << 20) } };
    ASSERT_TRUE(user.write(users));
    EXPECT_GT(ours.change(), before);
    EXPECT_EQ(ours.read(never), users);
    // Our own contents are served from memory while we read them.
    const auto written = ours.write({ { "text/plain", "ours" } });
    ASSERT_TRUE(written);
    EXPECT_EQ(ours.change(), *written);
    EXPECT_EQ(user.read(never), (ClipboardContents { { "text/plain", "ours" } }));
    EXPECT_EQ(ours.read(never), (ClipboardContents { { "text/plain", "ours" } }));
}

TEST_F(DataControlClipboardTest, AnEmptyWriteLeavesTheClipboardWithoutOwner)
{
    DataControlClipboard user(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard ours(DataControlClipboard::Selection::clipboard, session.socket());
    ASSERT_TRUE(user.write({ { "text/plain", "something" } }));
    ASSERT_TRUE(ours.write({}));
    EXPECT_EQ(user.read(never), ClipboardContents {});
}

TEST_F(DataControlClipboardTest, AStopGivesNoContentsAtAll)
{
    DataControlClipboard user(DataControlClipboard::Selection::clipboard, session.socket());
    ASSERT_TRUE(user.write({ { "text/plain", "a" }, { "text/html", "<b>a</b>" } }));
    DataControlClipboard ours(DataControlClipboard::Selection::clipboard, session.socket());
    int asked = 0;
    EXPECT_EQ(ours.read([&] { return ++asked > 1; }), std::nullopt);
}

TEST_F(DataControlClipboardTest, ThePrimarySelectionIsASeparateOne)
{
    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard primary(DataControlClipboard::Selection::primary, session.socket());
    ASSERT_TRUE(clipboard.write({ { "text/plain", "clipboard" } }));
    ASSERT_TRUE(primary.write({ { "text/plain", "primary" } }));
    EXPECT_EQ(clipboard.read(never), (ClipboardContents { { "text/plain", "clipboard" } }));
    EXPECT_EQ(primary.read(never), (ClipboardContents { { "text/plain", "primary" } }));
}

TEST_F(DataControlClipboardTest, ANativeTerminalPastesWithItsOwnChords)
{
    ASSERT_TRUE(session.startRecorder()) << session.error();
    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, session.socket());
    DataControlClipboard primary(DataControlClipboard::Selection::primary, session.socket());
    VirtualKeyboardPoster keys(session.socket());
    const QByteArray text = "café € 👍";
    ASSERT_TRUE(clipboard.write({ { "text/plain;charset=utf-8", text }, { "text/plain", text } }));
    ASSERT_TRUE(primary.write({ { "text/plain;charset=utf-8", "from primary" } }));
    // Control-V is no paste in a terminal: it types the byte 0x16.
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::controlV));
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::controlShiftV));
    ASSERT_TRUE(session.waitForRecorded("\x16" + text)) << session.recorded().toStdString();
    ASSERT_TRUE(keys.paste(KeyPoster::Paste::shiftInsert));
    EXPECT_TRUE(session.waitForRecorded("\x16" + text + "from primary")) << session.recorded().toStdString();
}

TEST(DataControlClipboardFailure, WithoutACompositorNothingIsReadOrWritten)
{
    DataControlClipboard clipboard(DataControlClipboard::Selection::clipboard, "/nonexistent/wayland-socket");
    EXPECT_EQ(clipboard.change(), 0);
    EXPECT_EQ(clipboard.read(never), ClipboardContents {});
    EXPECT_EQ(clipboard.write({ { "text/plain", "lost" } }), std::nullopt);
    EXPECT_EQ(clipboard.failure(), QStringLiteral("The Wayland compositor does not answer."));
}

} // namespace
} // namespace veltrin::platform
