// The rising count and the layout switch's knob: when the digits rise and
// when not, redrawing for the appearance, the width of more digits, and the
// knob's unanimated first layout and its spring between the buttons.

#include "achievements/Knob.hpp"
#include "achievements/RisingNumber.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/Appearance.hpp"

#include <QQuickWindow>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::ManualMediaClock;

// The order of the members matters: the number is built from the appearance, so it is declared
// after it, and it is destroyed first, while the appearance and the window still exist.
struct RisingNumberTest : ::testing::Test {
    // The clock stands at 10 s and is not moved, so an animation begins at 10 and the times passed
    // to `presentationValue` count from there.
    ManualMediaClock media { 10 };
    QQuickWindow window;
    platform::Appearance appearance;
    RisingNumber number { appearance };

    RisingNumberTest()
    {
        // Fixes the light appearance, so the result does not depend on the system's setting.
        appearance.setChoice(false);
        number.setSize({ 40, 30 });
    }
    // Tests that skip this call leave the number outside any window, which is how the off-screen
    // case is made.
    void enterWindow() { number.setParentItem(window.contentItem()); }
};

TEST_F(RisingNumberTest, risesOnlyForAChangedValueInAWindow)
{
    enterWindow();
    number.show(5, true);
    EXPECT_EQ(number.number()->animationCount(), 0); // the first value
    const QRectF frame = number.number()->frame();
    EXPECT_EQ(frame.x(), 0);
    // Centred in the height of 30 and rounded to a whole point.
    EXPECT_EQ(frame.y(), std::round((30 - frame.height()) / 2));

    number.show(6, true);
    const auto* rise
        = dynamic_cast<const platform::AnimationGroup*>(number.number()->animation(QStringLiteral("rise")));
    ASSERT_TRUE(rise);
    EXPECT_EQ(rise->duration, 0.38);
    const double y = number.number()->position().y();
    // The layer's own position is already the final one; only the shown value moves. It starts one
    // frame height lower and fully transparent, and is at rest 0.38 s later.
    EXPECT_DOUBLE_EQ(number.number()->presentationValue(u"position.y", 10).toDouble(), y + frame.height());
    EXPECT_EQ(number.number()->presentationValue(u"opacity", 10).toDouble(), 0);
    EXPECT_DOUBLE_EQ(number.number()->presentationValue(u"position.y", 10.38).toDouble(), y);

    // The clock stands still, so the rise would stay attached and spoil the counts below.
    number.number()->removeAnimation(QStringLiteral("rise"));
    number.show(6, true); // the same value
    number.show(7, false); // not animated
    EXPECT_EQ(number.number()->animationCount(), 0);
    number.setProperty("reduceMotion", true);
    number.setValue(8);
    EXPECT_EQ(number.number()->animationCount(), 0);
    EXPECT_EQ(number.value(), 8);
}

TEST_F(RisingNumberTest, neverRisesOffScreen)
{
    number.show(1, true);
    // The value changes and animation is asked for, so the missing window alone keeps the digits
    // still.
    number.show(2, true);
    EXPECT_EQ(number.number()->animationCount(), 0);
    // Off screen it draws for a scale of 2.
    EXPECT_EQ(number.number()->value(u"contentsScale").toDouble(), 2);
}

TEST_F(RisingNumberTest, redrawsForTheAppearanceAndWidensForMoreDigits)
{
    number.show(9, true);
    const qint64 light = number.number()->value(u"contents").value<QImage>().cacheKey();
    const double narrow = number.implicitWidth();
    // The change alone must trigger the redraw, as `show` is not called again, and it must not
    // look like a new count by rising.
    appearance.setChoice(true);
    EXPECT_NE(number.number()->value(u"contents").value<QImage>().cacheKey(), light);
    EXPECT_EQ(number.number()->animationCount(), 0);
    number.show(12, true);
    EXPECT_GT(number.implicitWidth(), narrow);
    EXPECT_EQ(number.implicitHeight(), number.drawing(12)->size.height());
}

TEST(Knob, placesItsFirstLayoutAtOnceAndSpringsToTheOtherButton)
{
    ManualMediaClock media { 10 };
    platform::Appearance appearance;
    appearance.setChoice(false);
    Knob knob(appearance);
    knob.layOut();
    EXPECT_EQ(knob.knob()->frame(), QRectF(0, 0, 28, 20));
    EXPECT_EQ(knob.knob()->animationCount(), 0);
    EXPECT_EQ(knob.knob()->value(u"backgroundColor").value<QColor>(), QColor::fromRgbF(0.96f, 0.96f, 0.96f));

    // The frame jumps to the second button at once, while the spring only animates what is shown
    // on the way there.
    knob.setIndex(1);
    EXPECT_EQ(knob.knob()->frame(), QRectF(28, 0, 28, 20));
    const auto* slide = dynamic_cast<const platform::SpringAnimation*>(knob.knob()->animation(QStringLiteral("slide")));
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->spring.stiffness, 685.3891945200944);
    EXPECT_EQ(slide->spring.damping, 44.505895925855405);
    // The duration is the spring's own settling time, so the movement is not cut off while still
    // visible.
    EXPECT_EQ(slide->duration, slide->settlingDuration());
    EXPECT_EQ(knob.knob()->presentationValue(u"position", 10).toPointF(), QPointF(14, 10));
    // The position is the knob's centre, so it travels from 14 to 28 + 14 = 42. A spring only
    // comes close to its goal in finite time, hence the tolerance.
    EXPECT_NEAR(knob.knob()->presentationValue(u"position", 10 + slide->duration).toPointF().x(), 42, 0.03);

    // Reduced motion: it jumps; the dark grey follows the appearance.
    knob.knob()->removeAllAnimations();
    // The earlier slide was removed first, so a count of zero shows that this change added none.
    knob.setProperty("reduceMotion", true);
    appearance.setChoice(true);
    knob.setIndex(0);
    EXPECT_EQ(knob.knob()->animationCount(), 0);
    EXPECT_EQ(knob.knob()->frame(), QRectF(0, 0, 28, 20));
    EXPECT_EQ(knob.knob()->value(u"backgroundColor").value<QColor>(), QColor::fromRgbF(0.18f, 0.18f, 0.18f));
}

} // namespace
} // namespace veltrin
