// A take's text landing in a native terminal of a headless sway session of
// the test's own: through the compositor's data control and virtual
// keyboard, with the terminal's own chord, the first character included;
// "send it" presses Return; the user's clipboard (a text and an image) comes
// back afterwards. The terminal is found as the compositor names it, and
// where nothing names it, the paste that works everywhere still lands.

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

QCoro::Task<> paste(Cursor& cursor, QString text, QString sending, std::optional<std::optional<Cursor::Result>>& result)
{
    result = co_await cursor.insert(std::move(text), std::move(sending), [](const std::function<void()>& step) {
        step();
        return true;
    });
}

// How the application in front is known.
enum class Front {
    given, // foot, a terminal, as the tests say
    compositor, // as the compositor names its activated window
    unknown, // nobody names it
};

class InsertionOnWayland : public ::testing::TestWithParam<Front> { };

TEST_P(InsertionOnWayland, ATakeLandsInANativeTerminalAndTheClipboardComesBack)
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
    // What the user last selected, to come back as well.
    platform::DataControlClipboard userSelection(platform::DataControlClipboard::Selection::primary, session.socket());
    const platform::ClipboardContents selected { { "text/plain;charset=utf-8", "selected" } };
    ASSERT_TRUE(userSelection.write(selected));
    platform::VirtualKeyboardPoster keys(session.socket());
    NoAccessibility accessibility;
    platform::SerialQueue work(QStringLiteral("cursor.paste"));
    const QByteArray socket = session.socket();
    auto front = [socket]() -> std::optional<platform::FrontApplication> {
        switch (GetParam()) {
        case Front::given:
            return platform::FrontApplication { std::nullopt, QStringLiteral("foot"), true };
        case Front::compositor:
            return platform::activatedToplevel(socket).front;
        case Front::unknown:
            break;
        }
        return std::nullopt;
    };
    if (GetParam() == Front::compositor) {
        ASSERT_EQ(front(), (platform::FrontApplication { std::nullopt, QStringLiteral("foot"), true }));
    }
    Cursor cursor(Cursor::Seams { clipboard, primary, keys, accessibility, front, [] { return true; } }, work);
    cursor.hold(front());
    // A take lasts long enough for the snapshot of the user's clipboard.
    ASSERT_TRUE(waitUntil([&] { return clipboard.reads == 1; }));

    const QString text = QStringLiteral("Café au lait, 5 € 👍");
    std::optional<std::optional<Cursor::Result>> result;
    // The take's application, as it was known when the take began.
    const QString sending = front() ? front()->id : QString();
    platform::spawn([&](std::stop_token) { return paste(cursor, text, sending, result); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    // "send it": Return half a second after the paste, the target being
    // unknown to the accessibility bus; never into an application nobody names.
    const QByteArray expected = text.toUtf8() + (GetParam() == Front::unknown ? "" : "\r");
    EXPECT_TRUE(session.waitForRecorded(expected)) << session.recorded().toStdString();
    // Nothing confirmed the paste, so the restore comes three seconds later.
    EXPECT_TRUE(waitUntil([&] { return user.read([] { return false; }) == users; }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return userSelection.read([] { return false; }) == selected; }));
}

INSTANTIATE_TEST_SUITE_P(Fronts, InsertionOnWayland, ::testing::Values(Front::given, Front::compositor, Front::unknown),
    [](const ::testing::TestParamInfo<Front>& info) {
        switch (info.param) {
        case Front::given:
            return "Given";
        case Front::compositor:
            return "NamedByTheCompositor";
        case Front::unknown:
            return "Unknown";
        }
        return "";
    });

} // namespace
} // namespace veltrin
