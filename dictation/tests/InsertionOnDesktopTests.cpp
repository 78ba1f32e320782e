// A take's text landing in a real Widgets application on the test's own X
// server and accessibility bus: the caret read, the join, the paste by
// Control-V, the clipboard coming back, and the surrounding text.

#include "dictation/Caret.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/Joining.hpp"

#include "dictation/tests/ActiveWindow.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/input/XTestKeyPoster.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace veltrin {
namespace {

using testing::waitUntil;

QByteArray large(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

// The desktop's clipboard, counting the reads that have ended.
class CountingClipboard final : public platform::SystemClipboard {
public:
    explicit CountingClipboard(platform::SystemClipboard& clipboard)
        : m_clipboard(clipboard)
    {
    }
    qint64 change() override { return m_clipboard.change(); }
    std::optional<platform::ClipboardContents> read(const std::function<bool()>& stop) override
    {
        auto contents = m_clipboard.read(stop);
        ++reads;
        return contents;
    }
    std::optional<qint64> write(const platform::ClipboardContents& contents) override
    {
        return m_clipboard.write(contents);
    }

    std::atomic<int> reads = 0;

private:
    platform::SystemClipboard& m_clipboard;
};

QCoro::Task<> paste(Cursor& cursor, QString text, std::optional<std::optional<Cursor::Result>>& result)
{
    result = co_await cursor.insert(std::move(text), std::nullopt, [] { return true; });
}

TEST(InsertionOnDesktop, ATakeLandsAfterTheCaretAndTheClipboardComesBack)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::AccessibleApplication fixture;
    ASSERT_TRUE(fixture.started());
    testing::activateWindow(fixture.window());
    platform::AtspiAccessibility accessibility;
    fixture.command(QStringLiteral("set password hunter2"));
    fixture.command(QStringLiteral("set line Hello"));
    fixture.command(QStringLiteral("focus line"));
    fixture.command(QStringLiteral("caret line 5"));
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = accessibility.focused();
        return focused && accessibility.caret(*focused) == 5;
    }));

    // The user's clipboard, held by another application.
    platform::X11Clipboard user;
    const platform::ClipboardContents users { { "text/plain", "the user's own" }, { "image/png", large(1 << 20) } };
    ASSERT_TRUE(user.write(users));

    platform::X11Clipboard desktop;
    CountingClipboard clipboard(desktop);
    platform::XTestKeyPoster keys;
    platform::SerialQueue work(QStringLiteral("cursor.paste"));
    Cursor cursor(
        Cursor::Seams { clipboard, keys, accessibility, &platform::FrontApplication::current, [] { return true; } },
        work);
    const auto inline_ = [](const std::function<void()>& read) { read(); };
    Surroundings surroundings(
        accessibility, [&] { return fixture.pid(); }, inline_);
    surroundings.take();
    cursor.hold();
    // A take lasts long enough for the snapshot of the user's clipboard.
    ASSERT_TRUE(waitUntil([&] { return clipboard.reads == 1; }));

    const Caret caret(accessibility, inline_);
    EXPECT_EQ(caret.before(), QStringLiteral("Hello"));
    std::optional<std::optional<Cursor::Result>> result;
    platform::spawn([&](std::stop_token) {
        return paste(cursor, Joining::joined(QStringLiteral("World."), caret.before()), result);
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    EXPECT_TRUE(waitUntil([&] { return fixture.text(QStringLiteral("line")) == QStringLiteral("Hello. World."); }));
    // The line edit takes text, so the restore comes half a second later.
    EXPECT_TRUE(waitUntil([&] { return user.read([] { return false; }) == users; }));

    EXPECT_TRUE(surroundings.text().contains(QStringLiteral("Hello")));
    EXPECT_FALSE(surroundings.text().contains(QStringLiteral("hunter2")));
    fixture.command(QStringLiteral("focus password"));
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = accessibility.focused();
        return focused && accessibility.secure(*focused);
    }));
    EXPECT_EQ(Caret(accessibility, inline_).before(), QString());
}

} // namespace
} // namespace veltrin
