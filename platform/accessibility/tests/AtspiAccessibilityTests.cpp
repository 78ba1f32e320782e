// AT-SPI read against a real Widgets application on the test's own X server,
// session bus and accessibility bus.

#include "platform/accessibility/AtspiAccessibility.hpp"

#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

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

    // Gives `field` the focus and waits until the bus shows it focused.
    std::optional<AccessibleElement> focus(const QString& field)
    {
        fixture.command(QStringLiteral("focus ") + field);
        std::optional<AccessibleElement> element;
        waitUntil([&] {
            element = accessibility.focused(fixture.pid());
            return element && accessibility.parent(*element) && isField(*element, field);
        });
        return element;
    }

    bool isField(const AccessibleElement& element, const QString& field)
    {
        const QString role = accessibility.role(element);
        if (field == QLatin1String("password"))
            return role == QLatin1String("password text");
        if (field == QLatin1String("area"))
            return role != QLatin1String("password text") && role != QLatin1String("text");
        return role == QLatin1String("text");
    }

    AccessibleApplication fixture;
    AtspiAccessibility accessibility;
};

TEST_F(AtspiAccessibilityTest, ReadsTheFocusedLineEditsTextCaretAndPlace)
{
    fixture.command(QStringLiteral("set line Hello there"));
    const auto line = focus(QStringLiteral("line"));
    ASSERT_TRUE(line);
    fixture.command(QStringLiteral("caret line 5"));
    ASSERT_TRUE(waitUntil([&] { return accessibility.caret(*line) == 5; }));

    EXPECT_EQ(accessibility.value(*line), QStringLiteral("Hello there"));
    EXPECT_EQ(accessibility.text(*line, 0, 5), QStringLiteral("Hello"));
    EXPECT_TRUE(accessibility.settable(*line));
    EXPECT_FALSE(accessibility.secure(*line));
    EXPECT_EQ(accessibility.pid(*line), fixture.pid());
    const auto parent = accessibility.parent(*line);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(accessibility.children(*parent).contains(*line));
    // Without an active window on the display the last focus event decides.
    EXPECT_TRUE(waitUntil([&] { return accessibility.focused() == line; }));
}

TEST_F(AtspiAccessibilityTest, KnowsAPasswordFieldAndATextArea)
{
    fixture.command(QStringLiteral("set password hunter2"));
    const auto password = focus(QStringLiteral("password"));
    ASSERT_TRUE(password);
    EXPECT_TRUE(accessibility.secure(*password));

    fixture.command(QStringLiteral("set area one two three"));
    const auto area = focus(QStringLiteral("area"));
    ASSERT_TRUE(area);
    EXPECT_FALSE(accessibility.secure(*area));
    EXPECT_TRUE(accessibility.settable(*area));
    EXPECT_TRUE(waitUntil([&] { return accessibility.value(*area) == QStringLiteral("one two three"); }));
}

TEST_F(AtspiAccessibilityTest, AnUnknownElementReadsAsNothing)
{
    const AccessibleElement unknown { QStringLiteral(":1.999"), QStringLiteral("/org/a11y/atspi/accessible/1") };
    EXPECT_EQ(accessibility.value(unknown), std::nullopt);
    EXPECT_EQ(accessibility.caret(unknown), std::nullopt);
    EXPECT_TRUE(accessibility.children(unknown).isEmpty());
    EXPECT_EQ(accessibility.parent(unknown), std::nullopt);
    EXPECT_TRUE(accessibility.role(unknown).isEmpty());
    EXPECT_FALSE(accessibility.settable(unknown));
    EXPECT_EQ(accessibility.focused(fixture.pid() + 100000), std::nullopt);
}

} // namespace
} // namespace veltrin::platform
