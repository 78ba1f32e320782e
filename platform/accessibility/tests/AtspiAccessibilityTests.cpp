// AT-SPI read against a real Widgets application on the test's own X server,
// session bus and accessibility bus.

#include "platform/accessibility/AtspiAccessibility.hpp"

#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace veltrin::platform {
namespace {

using testing::AccessibleApplication;
using testing::waitUntil;

class AtspiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
        ASSERT_TRUE(fixture.started());
    }

    // Gives `field` the focus and waits until the bus shows an element
    // focused that `is` accepts.
    std::optional<AccessibleElement> focus(
        const QString& field, const std::function<bool(const AccessibleElement&)>& is)
    {
        fixture.command(QStringLiteral("focus ") + field);
        std::optional<AccessibleElement> element;
        waitUntil([&] {
            element = accessibility->focused(fixture.pid());
            return element && is(*element);
        });
        return element;
    }
    std::optional<AccessibleElement> focus(const QString& field, const QString& value)
    {
        return focus(field, [&](const AccessibleElement& element) { return accessibility->value(element) == value; });
    }

    AccessibleApplication fixture;
    std::optional<AtspiAccessibility> accessibility { std::in_place };
};

TEST_F(AtspiAccessibilityTest, ReadsTheFocusedLineEditsTextCaretAndPlace)
{
    fixture.command(QStringLiteral("set line Hello there"));
    const auto line = focus(QStringLiteral("line"), QStringLiteral("Hello there"));
    ASSERT_TRUE(line);
    fixture.command(QStringLiteral("caret line 5"));
    ASSERT_TRUE(waitUntil([&] { return accessibility->caret(*line) == 5; }));

    EXPECT_EQ(accessibility->value(*line), QStringLiteral("Hello there"));
    EXPECT_EQ(accessibility->text(*line, 0, 5), QStringLiteral("Hello"));
    EXPECT_TRUE(accessibility->settable(*line));
    EXPECT_FALSE(accessibility->secure(*line));
    EXPECT_EQ(accessibility->pid(*line), fixture.pid());
    const auto parent = accessibility->parent(*line);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(accessibility->children(*parent).contains(*line));
    // The tree's read: the line is named, focused and enabled, and its
    // application's root leads down to it.
    EXPECT_EQ(accessibility->name(*line), QStringLiteral("line"));
    EXPECT_EQ(accessibility->states(*line), (AccessibleStates { .enabled = true, .selected = false, .focused = true }));
    const auto place = accessibility->extents(*line);
    ASSERT_TRUE(place);
    EXPECT_GT(place->width(), 0);
    EXPECT_GT(place->height(), 0);
    const auto root = accessibility->application(fixture.pid());
    ASSERT_TRUE(root);
    EXPECT_EQ(accessibility->role(*root), QStringLiteral("application"));
    std::optional<AccessibleElement> above = parent;
    for (int depth = 0; above && *above != *root && depth < 10; ++depth)
        above = accessibility->parent(*above);
    EXPECT_EQ(above, root);
    // Without an active window on the display the last focus event decides.
    // Focus events reach only listeners the registry knew of; the fixture
    // may have started the registry after this test's listener was made, so
    // listen afresh now that the registry has answered, and move the focus
    // until the application has learnt of the listener.
    accessibility.reset();
    accessibility.emplace();
    EXPECT_TRUE(waitUntil([&] {
        fixture.command(QStringLiteral("focus area"));
        fixture.command(QStringLiteral("focus line"));
        return waitUntil([&] { return accessibility->focused() == line; }, std::chrono::milliseconds(200));
    }));
}

TEST_F(AtspiAccessibilityTest, KnowsAPasswordFieldAndATextArea)
{
    fixture.command(QStringLiteral("set password hunter2"));
    const auto password = focus(
        QStringLiteral("password"), [&](const AccessibleElement& element) { return accessibility->secure(element); });
    ASSERT_TRUE(password);
    EXPECT_TRUE(accessibility->secure(*password));

    fixture.command(QStringLiteral("set area one two three"));
    const auto area = focus(QStringLiteral("area"), QStringLiteral("one two three"));
    ASSERT_TRUE(area);
    EXPECT_FALSE(accessibility->secure(*area));
    EXPECT_TRUE(accessibility->settable(*area));
    EXPECT_EQ(accessibility->value(*area), QStringLiteral("one two three"));
}

TEST_F(AtspiAccessibilityTest, AnUnknownElementReadsAsNothing)
{
    const AccessibleElement unknown { QStringLiteral(":1.999"), QStringLiteral("/org/a11y/atspi/accessible/1") };
    EXPECT_EQ(accessibility->value(unknown), std::nullopt);
    EXPECT_EQ(accessibility->caret(unknown), std::nullopt);
    EXPECT_TRUE(accessibility->children(unknown).isEmpty());
    EXPECT_EQ(accessibility->parent(unknown), std::nullopt);
    EXPECT_TRUE(accessibility->role(unknown).isEmpty());
    EXPECT_FALSE(accessibility->settable(unknown));
    EXPECT_EQ(accessibility->focused(fixture.pid() + 100000), std::nullopt);
    EXPECT_EQ(accessibility->application(fixture.pid() + 100000), std::nullopt);
    EXPECT_TRUE(accessibility->name(unknown).isEmpty());
    EXPECT_TRUE(accessibility->description(unknown).isEmpty());
    EXPECT_EQ(accessibility->states(unknown), AccessibleStates {});
    EXPECT_EQ(accessibility->extents(unknown), std::nullopt);
}

} // namespace
} // namespace veltrin::platform
