#include "overlay/NotchPlacement.hpp"

#include "overlay/light/NotchLayout.hpp"

#include <gmock/gmock.h>

using namespace veltrin;
using platform::WindowInfo;
using platform::WindowList;

namespace {

NotchScreen screen(QRect geometry, int panel)
{
    return { geometry, geometry.adjusted(0, panel, 0, 0) };
}

const NotchScreen left = screen({ 0, 0, 1280, 800 }, 32);
const NotchScreen right = screen({ 1280, 0, 1280, 800 }, 24);

TEST(NotchPlacement, theDrawnNotchIsAsTallAsTheTopPanel)
{
    EXPECT_EQ(NotchPlacement::notch(screen({ 0, 0, 1920, 1080 }, 24)), QSizeF(185, 24));
    EXPECT_EQ(NotchPlacement::notch(screen({ 0, 0, 1920, 1080 }, 32)), QSizeF(185, 32));
    EXPECT_EQ(NotchPlacement::notch(screen({ 0, 0, 1920, 1080 }, 0)), QSizeF(185, 24));
}

TEST(NotchPlacement, theFrameIsTheBareCanvasCentredAtTheScreensTop)
{
    const QRectF frame = NotchPlacement::frame(right);
    const QSizeF canvas = NotchLayout(QSizeF(185, 24), QString()).canvas();
    EXPECT_EQ(frame.size(), canvas);
    EXPECT_DOUBLE_EQ(frame.center().x(), 1280 + 640);
    EXPECT_DOUBLE_EQ(frame.top(), 0);
    // For a 32-point panel the canvas is 560 points wider than the notch and 100 tall.
    EXPECT_EQ(NotchPlacement::frame(left).size(), QSizeF(185 + 560, 100));
}

struct ChoiceCase {
    const char* name;
    QList<NotchScreen> screens;
    QPoint pointer;
    std::optional<WindowList> windows;
    std::optional<qsizetype> chosen;
};

class NotchScreenChoice : public testing::TestWithParam<ChoiceCase> { };

TEST_P(NotchScreenChoice, picksTheScreen)
{
    const auto& c = GetParam();
    const NotchScreens screens { c.screens, 1, c.pointer };
    EXPECT_EQ(NotchPlacement::choose(screens, c.windows), c.chosen);
}

// The pointer rests on the left screen unless a case says otherwise; the
// primary is the right one.
INSTANTIATE_TEST_SUITE_P(NotchPlacement, NotchScreenChoice,
    testing::Values(ChoiceCase { "noScreen", {}, {}, std::nullopt, std::nullopt },
        ChoiceCase { "oneScreen", { left }, { 50, 50 }, WindowList { { { 1, 7, { 0, 0, 10, 10 } } }, 1 }, 0 },
        // The front application (pid 7) has a small window left and its
        // largest on the right; another application's huge window is ignored.
        ChoiceCase { "largestFrontWindow", { left, right }, { 50, 50 },
            WindowList {
                { { 1, 7, { 10, 10, 200, 200 } }, { 2, 9, { 0, 0, 1280, 800 } }, { 3, 7, { 1300, 50, 800, 600 } } },
                1 },
            1 },
        // A window across both screens goes where most of it lies.
        ChoiceCase {
            "mostOfTheWindow", { left, right }, { 50, 50 }, WindowList { { { 1, 7, { 1000, 0, 1000, 500 } } }, 1 }, 1 },
        // Two windows of equal area: the one nearer the front wins.
        ChoiceCase { "tieTakesTheFrontWindow", { left, right }, { 50, 50 },
            WindowList { { { 1, 7, { 1400, 0, 300, 300 } }, { 2, 7, { 0, 0, 300, 300 } } }, 2 }, 1 },
        // No active window: the windows that name no process count.
        ChoiceCase { "noActiveWindow", { left, right }, { 50, 50 },
            WindowList { { { 1, 7, { 0, 0, 900, 900 } }, { 2, std::nullopt, { 1400, 0, 300, 300 } } }, std::nullopt },
            1 },
        ChoiceCase { "noFrontWindowTakesThePointersScreen", { left, right }, { 1500, 300 },
            WindowList { { { 1, 9, { 0, 0, 900, 900 } } }, 5 }, 1 },
        ChoiceCase { "noWindowList", { left, right }, { 50, 50 }, std::nullopt, 0 },
        ChoiceCase { "pointerNowhereTakesThePrimary", { left, right }, { -500, -500 }, std::nullopt, 1 },
        // A front window off every screen: the first screen.
        ChoiceCase { "windowOffEveryScreen", { left, right }, { 1500, 300 },
            WindowList { { { 1, 7, { 5000, 5000, 100, 100 } } }, 1 }, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
