// A take's text landing in a native terminal of a headless sway session of
// the test's own: through the compositor's data control and virtual
// keyboard, with the terminal's own chord, the first character included;
// "send it" presses Return; the user's clipboard (a text and an image) comes
// back afterwards.

#include "dictation/Cursor.hpp"

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/input/VirtualKeyboardPoster.hpp"
#include "tests/support/CountingClipboard.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateSway.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace veltrin {
namespace {

using testing::waitUntil;

// A terminal exposes nothing on the accessibility bus: no focused element.
class NoAccessibility final : public platform::Accessibility {
public:
    std::optional<Element> focused() override { return std::nullopt; }
    std::optional<Element> focused(qint64) override { return std::nullopt; }
    std::optional<QString> value(const Element&) override { return std::nullopt; }
    QString role(const Element&) override { return {}; }
    bool secure(const Element&) override { return false; }
    bool settable(const Element&) override { return false; }
    std::optional<int> caret(const Element&) override { return std::nullopt; }
    std::optional<QString> text(const Element&, int, int) override { return std::nullopt; }
    QList<Element> children(const Element&) override { return {}; }
    std::optional<Element> parent(const Element&) override { return std::nullopt; }
    std::optional<qint64> pid(const Element&) override { return std::nullopt; }
};

QCoro::Task<> paste(Cursor& cursor, QString text, std::optional<std::optional<Cursor::Result>>& result)
{
    result = co_await cursor.insert(std::move(text), QStringLiteral("foot"), [](const std::function<void()>& step) {
        step();
        return true;
    });
}

TEST(InsertionOnWayland, ATakeLandsInANativeTerminalAndTheClipboardComesBack)
{
    if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
        GTEST_SKIP() << missing;
    testing::PrivateSway session;
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.startRecorder()) << session.error();

    // The user's clipboard, held by another application.
    platform::DataControlClipboard user(platform::DataControlClipboard::Selection::clipboard, session.socket());
    QByteArray image(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i % 251);
    const platform::ClipboardContents users { { "text/plain", "the user's own" }, { "image/png", image } };
    ASSERT_TRUE(user.write(users));

    platform::DataControlClipboard sessions(platform::DataControlClipboard::Selection::clipboard, session.socket());
    testing::CountingClipboard clipboard(sessions);
    platform::DataControlClipboard primary(platform::DataControlClipboard::Selection::primary, session.socket());
    platform::VirtualKeyboardPoster keys(session.socket());
    NoAccessibility accessibility;
    platform::SerialQueue work(QStringLiteral("cursor.paste"));
    Cursor cursor(Cursor::Seams { clipboard, primary, keys, accessibility,
                      [] {
                          return platform::FrontApplication { std::nullopt, QStringLiteral("foot"), true };
                      },
                      [] { return true; } },
        work);
    cursor.hold();
    // A take lasts long enough for the snapshot of the user's clipboard.
    ASSERT_TRUE(waitUntil([&] { return clipboard.reads == 1; }));

    const QString text = QStringLiteral("Café au lait, 5 € 👍");
    std::optional<std::optional<Cursor::Result>> result;
    platform::spawn([&](std::stop_token) { return paste(cursor, text, result); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    // "send it": Return half a second after the paste, the target being unknown.
    EXPECT_TRUE(session.waitForRecorded(text.toUtf8() + '\r')) << session.recorded().toStdString();
    // Nothing confirmed the paste, so the restore comes three seconds later.
    EXPECT_TRUE(waitUntil([&] { return user.read([] { return false; }) == users; }, std::chrono::seconds(10)));
}

} // namespace
} // namespace veltrin
