// The shortcut monitor over the X11 key source, on the test's own X server
// (tests/support/with-xvfb.sh): a second client types with XTest and holds
// the focused window, and the fake clock moves between presses.

#include "dictation/Hotkey.hpp"

#include "platform/input/XInputKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QGuiApplication>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using Change = Presses::Change;
using ::testing::ElementsAre;
using testing::waitUntil;

constexpr quint8 escapeKey = 9, leftControl = 37, aKey = 38, rightControl = 105;

class HotkeyOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (run through with-xvfb.sh)";
        m_keyboard.emplace();
        ASSERT_TRUE(m_keyboard->isConnected()) << "no XTest on the test's X server";
        m_keyboard->releaseAll();
        // A held Escape that the server repeats reaches the window once more
        // for each repeat (replayed through the grab while Control is down), and
        // a loaded machine may hold it that long between press and release.
        m_keyboard->setRepeats(escapeKey, false);
        m_keyboard->focusWindow();
        m_source.emplace();
        ASSERT_TRUE(m_source->isWatching());
        QObject::connect(&*m_source, &platform::KeySource::received, [this] { ++m_events; });
        m_hotkey.emplace(*m_source);
        m_hotkey->changed = [this](Change change) { m_changes.push_back(change); };
    }

    void TearDown() override
    {
        m_hotkey.reset();
        m_source.reset();
    }

    // Moves the key and waits until the monitor has seen it.
    void move(quint8 key, bool down)
    {
        const int before = m_events;
        down ? m_keyboard->press(key) : m_keyboard->release(key);
        ASSERT_TRUE(waitUntil([&] { return m_events > before; })) << "no event for X key " << int(key);
    }
    void tap(quint8 key)
    {
        move(key, true);
        move(key, false);
    }

    [[nodiscard]] long windowGot(quint8 key)
    {
        const std::vector<quint8> presses = m_keyboard->windowPresses();
        return std::count(presses.begin(), presses.end(), key);
    }

    testing::FakeClock m_clock;
    testing::UseFakeClock m_useClock { m_clock };
    std::optional<testing::XTestKeyboard> m_keyboard;
    std::optional<platform::XInputKeySource> m_source;
    std::optional<Hotkey> m_hotkey;
    std::vector<Change> m_changes;
    int m_events = 0;
};

TEST_F(HotkeyOnX11, RightControlHeldHalfASecondStartsThenFinishes)
{
    move(rightControl, true);
    EXPECT_THAT(m_changes, ElementsAre(Change::start));
    m_clock.advance(500ms);
    move(rightControl, false);
    EXPECT_THAT(m_changes, ElementsAre(Change::start, Change::finish));
}

TEST_F(HotkeyOnX11, TwoTapsLockAndOnlyEscapeAloneCancelsUnseenByTheFocusedWindow)
{
    tap(rightControl);
    tap(rightControl);
    ASSERT_THAT(m_changes, ElementsAre(Change::start, Change::lock));
    ASSERT_TRUE(m_hotkey->isLocked());

    move(leftControl, true);
    tap(escapeKey);
    move(leftControl, false);
    ASSERT_TRUE(waitUntil([&] { return windowGot(escapeKey) == 1; })) << "left Control + Escape reaches the window";
    testing::drainEvents();
    EXPECT_THAT(m_changes, ElementsAre(Change::start, Change::lock));
    EXPECT_TRUE(m_hotkey->isLocked());

    tap(escapeKey);
    ASSERT_TRUE(waitUntil([&] { return m_changes.size() == 3; }));
    EXPECT_THAT(m_changes, ElementsAre(Change::start, Change::lock, Change::cancel));
    tap(aKey);
    ASSERT_TRUE(waitUntil([&] { return windowGot(aKey) == 1; }));
    EXPECT_EQ(windowGot(escapeKey), 1) << "the window never saw the swallowed Escape";

    EXPECT_TRUE(m_keyboard->grabEscape()) << "once the lock ends another client can grab Escape";
    m_keyboard->ungrabEscape();
}

TEST_F(HotkeyOnX11, TheLockEndingByAPressReleasesEscape)
{
    tap(rightControl);
    tap(rightControl);
    ASSERT_TRUE(m_hotkey->isLocked());
    EXPECT_FALSE(m_keyboard->grabEscape());
    m_clock.advance(2s);
    tap(rightControl);
    EXPECT_THAT(m_changes, ElementsAre(Change::start, Change::lock, Change::finish));
    EXPECT_TRUE(m_keyboard->grabEscape());
    m_keyboard->ungrabEscape();
    tap(escapeKey);
    tap(aKey);
    ASSERT_TRUE(waitUntil([&] { return windowGot(aKey) == 1; }));
    EXPECT_EQ(windowGot(escapeKey), 1) << "Escape reaches the window again";
}

} // namespace
} // namespace veltrin
