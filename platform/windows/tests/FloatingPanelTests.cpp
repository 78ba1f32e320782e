/*
 * Checks the window flags set by makeFloating(), and that orderFront() shows a window at the given
 * frame and moves it when called again.
 */
#include "platform/windows/FloatingPanel.hpp"

#include <QWindow>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

TEST(FloatingPanel, IsAFramelessToolWindowAboveTheOthersThatTakesNoFocus)
{
    QWindow window;
    makeFloating(window);
    const Qt::WindowFlags flags = window.flags();
    // The window type is a value within the masked bits, and Qt::Tool shares bits with other
    // types, so it is compared whole.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST(FloatingPanel, OrderFrontShowsItAtTheFrame)
{
    QWindow window;
    makeFloating(window);
    orderFront(window, QRect(327, 145, 669, 448));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), QRect(327, 145, 669, 448));
    orderFront(window, QRect(10, 20, 30, 40));
    EXPECT_EQ(window.geometry(), QRect(10, 20, 30, 40));
}

} // namespace
} // namespace veltrin::platform
