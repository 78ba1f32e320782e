/*
 * Sends mouse events through a real window to check the area laid over a notch button. Presses and
 * hover reach the button as its state, while a completed click comes out of the area as a signal.
 * The fixture waits until the window is exposed before it places the area, because events need a
 * window that is really there. The cancel button starts out not interactive, so a test that
 * expects a click has to switch it on first.
 */
#include "overlay/NotchCancel.hpp"
#include "overlay/NotchHitArea.hpp"
#include "overlay/NotchOffer.hpp"

#include <QCursor>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

const QRectF strip(300, 0, 20, 29);

// A notch window with the cancel cross's area placed over its strip.
struct CancelArea : testing::Test {
    CancelArea()
    {
        window.resize(600, 100);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        area.setParentItem(window.contentItem());
        area.setButton(&cancel);
        area.place(strip);
    }
    // Reads `pressed` between the two events, because the release clears it again.
    void click(QPointF press, QPointF release)
    {
        QTest::mousePress(&window, Qt::LeftButton, {}, press.toPoint());
        pressedBetween = cancel.pressed();
        QTest::mouseRelease(&window, Qt::LeftButton, {}, release.toPoint());
    }

    QQuickWindow window;
    NotchCancel cancel;
    NotchHitArea area;
    QSignalSpy activated { &area, &NotchHitArea::activated };
    bool pressedBetween = false;
};

TEST_F(CancelArea, aClickInsideActsOnce)
{
    cancel.setInteractive(true);
    click(strip.center(), strip.center());
    EXPECT_TRUE(pressedBetween);
    EXPECT_FALSE(cancel.pressed());
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(CancelArea, releasingOutsideDoesNothing)
{
    cancel.setInteractive(true);
    // Lands at about (370, 54), outside the strip, which ends at (320, 29), but still inside the
    // window.
    click(strip.center(), strip.center() + QPointF(60, 40));
    EXPECT_TRUE(pressedBetween);
    EXPECT_FALSE(cancel.pressed());
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(CancelArea, aButtonThatIsNotInteractiveIgnoresPresses)
{
    click(strip.center(), strip.center());
    EXPECT_FALSE(pressedBetween);
    EXPECT_EQ(activated.count(), 0);

    // A press through accessibility keeps to the same rule as the mouse, and its result tells
    // whether it acted.
    EXPECT_FALSE(area.accessibilityPress());
    EXPECT_EQ(activated.count(), 0);
    cancel.setInteractive(true);
    EXPECT_TRUE(area.accessibilityPress());
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(CancelArea, thePointerEnteringAndLeavingSetsHover)
{
    QTest::mouseMove(&window, QPoint(10, 10));
    EXPECT_FALSE(cancel.hovered());
    QTest::mouseMove(&window, strip.center().toPoint());
    EXPECT_TRUE(cancel.hovered());
    QTest::mouseMove(&window, QPoint(10, 10));
    EXPECT_FALSE(cancel.hovered());
}

TEST_F(CancelArea, aPointerAlreadyRestingIsHoveredOncePlaced)
{
    // An empty rectangle takes the area away, so the pointer can rest at (150, 10) over nothing.
    // Placing the area from 140 to 160 must then set the hover, and moving it back to 300 must end
    // it, both without a mouse event.
    area.place({});
    QCursor::setPos(window.screen(), window.mapToGlobal(QPoint(150, 10)));
    EXPECT_FALSE(cancel.hovered());
    area.place(QRectF(140, 0, 20, 29));
    EXPECT_TRUE(cancel.hovered());
    area.place(strip);
    EXPECT_FALSE(cancel.hovered());
}

TEST(NotchHitArea, readsTheButtonsAccessibleTexts)
{
    NotchCancel cancel;
    NotchOffer offer;
    NotchHitArea area;
    EXPECT_EQ(area.label(), QString());
    area.setButton(&cancel);
    EXPECT_EQ(area.label(), QStringLiteral("Cancel dictation"));
    EXPECT_EQ(area.help(), QStringLiteral("Stop listening without inserting anything"));
    area.setButton(&offer);
    // An offer with nothing presented has no text; the label appears once content is given, and
    // the area reports the change.
    EXPECT_EQ(area.label(), QString());
    QSignalSpy changed(&area, &NotchHitArea::buttonChanged);
    offer.present(NotchOfferContent::personalModel(), 0);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(area.label(), QStringLiteral("Try your personal model"));
}

} // namespace
