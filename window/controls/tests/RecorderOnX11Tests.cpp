// The shortcut recorder over the X11 key source, on the test's own X server
// (tests/support/with-xvfb.sh): a second client types with XTest into a
// focused window of ours holding a text field. What is recorded is stored,
// no key reaches the field, Ctrl+Q is refused rather than quits, and the old
// shortcut starts no take meanwhile. Each case ends by typing one more key
// and waiting for the field to show it: the X server hands our connection
// its events in order, so whatever the field was going to get has come.

#include "window/controls/ShortcutRecorder.hpp"

#include "dictation/Hotkey.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace veltrin {
namespace {

using testing::waitUntil;

constexpr quint8 leftControl = 37, leftAlt = 64, dKey = 40, qKey = 24, xKey = 53, rightControl = 105;
const QString key = QStringLiteral("dictationShortcut");

class RecorderOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (run through with-xvfb.sh)";
        m_keyboard.emplace();
        ASSERT_TRUE(m_keyboard->isConnected()) << "no XTest on the test's X server";
        m_keyboard->releaseAll();
        m_source.emplace();
        ASSERT_TRUE(m_source->isWatching());
        m_hotkey.emplace(*m_source);
        m_hotkey->changed = [this](Presses::Change) { ++m_takes; };
        m_recorder = std::make_unique<ShortcutRecorder>(
            *m_source, m_defaults, key, [] { return QGuiApplication::focusWindow() != nullptr; });
        m_hotkey->isActive = [this] { return !m_recorder->isRecording(); };

        QQmlComponent component(&m_engine);
        component.setData(R"(
import QtQuick
Window {
    property int quits: 0
    width: 240; height: 60; visible: true
    TextInput { objectName: "field"; anchors.fill: parent; focus: true }
    Shortcut { sequence: "Ctrl+Q"; onActivated: quits += 1 }
})",
            QUrl(QStringLiteral("qrc:/test/Page.qml")));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << qPrintable(component.errorString());
        m_window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == m_window.get(); }));
        m_field = m_window->findChild<QObject*>(QStringLiteral("field"));
    }

    void TearDown() override
    {
        if (m_keyboard)
            m_keyboard->releaseAll();
        m_window.reset();
        m_recorder.reset();
    }

    void tap(quint8 x)
    {
        m_keyboard->press(x);
        m_keyboard->release(x);
    }
    // Types X and waits for the field to end with it: the field's whole text
    // then. No case types an X before, and a key typed earlier may still be on
    // its way, so the wait is for the X itself, not for any change.
    QString fieldAfterOneMoreKey()
    {
        tap(xKey);
        EXPECT_TRUE(waitUntil([&] { return m_field->property("text").toString().endsWith(QLatin1Char('x')); }));
        return m_field->property("text").toString();
    }

    QTemporaryDir m_folder;
    platform::Defaults m_defaults { m_folder.filePath(QStringLiteral("defaults.json")) };
    std::optional<testing::XTestKeyboard> m_keyboard;
    std::optional<platform::XInputKeySource> m_source;
    std::optional<Hotkey> m_hotkey;
    std::unique_ptr<ShortcutRecorder> m_recorder;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QObject* m_field = nullptr;
    int m_takes = 0;
};

TEST_F(RecorderOnX11, RecordsCtrlAltDThenRightCtrlWithoutTypingOrStartingATake)
{
    m_recorder->start();
    m_keyboard->press(leftControl);
    m_keyboard->press(leftAlt);
    m_keyboard->press(dKey);
    ASSERT_TRUE(waitUntil([&] { return m_defaults.string(key) == QStringLiteral("786432 2 d"); }));
    EXPECT_FALSE(m_recorder->isRecording());
    m_keyboard->release(dKey);
    m_keyboard->release(leftAlt);
    m_keyboard->release(leftControl);

    m_recorder->start();
    tap(rightControl);
    ASSERT_TRUE(waitUntil([&] { return m_defaults.string(key) == QStringLiteral("8388608 - "); }));
    EXPECT_EQ(m_recorder->display(), QStringLiteral("Right Ctrl"));

    EXPECT_EQ(fieldAfterOneMoreKey(), QStringLiteral("x")) << "no key of the recordings reached the field";
    EXPECT_EQ(m_takes, 0) << "the standard shortcut, pressed while recording, started no take";
}

TEST_F(RecorderOnX11, CtrlQIsRefusedWhileRecordingGoesOnAndNothingQuits)
{
    m_recorder->start();
    m_keyboard->press(leftControl);
    m_keyboard->press(qKey);
    m_keyboard->release(qKey);
    m_keyboard->release(leftControl);
    // The events come in order: once Ctrl+Alt+D is stored, Ctrl+Q was seen and refused.
    m_keyboard->press(leftControl);
    m_keyboard->press(leftAlt);
    m_keyboard->press(dKey);
    ASSERT_TRUE(waitUntil([&] { return m_defaults.string(key) == QStringLiteral("786432 2 d"); }));
    m_keyboard->release(dKey);
    m_keyboard->release(leftAlt);
    m_keyboard->release(leftControl);
    EXPECT_EQ(fieldAfterOneMoreKey(), QStringLiteral("x"));
    EXPECT_EQ(m_window->property("quits").toInt(), 0);
}

TEST_F(RecorderOnX11, OutsideRecordingKeysReachTheFieldAsBefore)
{
    tap(dKey);
    EXPECT_EQ(fieldAfterOneMoreKey(), QStringLiteral("dx"));
    EXPECT_EQ(m_defaults.string(key), std::nullopt);
}

} // namespace
} // namespace veltrin
