// The main window under the flow's pins and chrome: the frame held before
// the first pin comes back, a pin undone in the same turn does nothing, and
// the title-bar buttons go and come back, and a window fixed for the flow
// grows to the pages about its centre.

#include "onboarding/controls/FlowLayout.hpp"

#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace veltrin {
namespace {

constexpr QRect before { 100, 120, 863, 500 };

struct PinCase {
    const char* name;
    QRect start;
    std::vector<bool> pins; // one turn: every pin before the queue runs
    QRect afterwards;
};

class Pinning : public ::testing::TestWithParam<PinCase> { };

TEST_P(Pinning, theFrameBeforeTheFirstPinIsTheOneGivenBack)
{
    const auto& c = GetParam();
    QWindow window;
    window.setGeometry(c.start);
    FlowLayout layout([&] { return &window; });
    for (const bool on : c.pins)
        layout.pin(on);
    QCoreApplication::sendPostedEvents(&layout);
    EXPECT_EQ(window.geometry(), c.afterwards);
}

INSTANTIATE_TEST_SUITE_P(FlowLayout, Pinning,
    ::testing::Values(PinCase { "pinnedTakesThePageSize", before, { true }, QRect(before.topLeft(), FlowLayout::page) },
        PinCase { "undoneInTheSameTurnNeitherResizesNorRestores", before, { true, false }, before },
        PinCase { "unpinWithNothingHeldDoesNothing", before, { false }, before },
        PinCase { "alreadyThePageSizeIsLeftAlone", QRect(10, 10, 680, 448), { true }, QRect(10, 10, 680, 448) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlowLayout, twoPinsGiveBackTheFrameBeforeTheFirst)
{
    QWindow window;
    window.setGeometry(before);
    FlowLayout layout([&] { return &window; });
    layout.pin(true);
    QCoreApplication::sendPostedEvents(&layout);
    window.resize(700, 500);
    layout.pin(true);
    QCoreApplication::sendPostedEvents(&layout);
    EXPECT_EQ(window.size(), FlowLayout::page);
    layout.pin(false);
    QCoreApplication::sendPostedEvents(&layout);
    EXPECT_EQ(window.geometry(), before);

    // Nothing is held any more: a second unpin leaves a moved window be.
    window.setGeometry(5, 5, 900, 600);
    layout.pin(false);
    QCoreApplication::sendPostedEvents(&layout);
    EXPECT_EQ(window.geometry(), QRect(5, 5, 900, 600));
}

TEST(FlowLayout, aWindowAtThePageSizeIsNotRememberedSoAnUnpinKeepsALaterSize)
{
    QWindow window;
    window.setGeometry(QRect(QPoint(0, 0), FlowLayout::page));
    FlowLayout layout([&] { return &window; });
    layout.pin(true);
    QCoreApplication::sendPostedEvents(&layout);
    window.resize(863, 448);
    layout.pin(false);
    QCoreApplication::sendPostedEvents(&layout);
    EXPECT_EQ(window.size(), QSize(863, 448));
}

TEST(FlowLayout, chromeTakesTheButtonsAwayAndGivesThemBack)
{
    constexpr Qt::WindowFlags buttons
        = Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    std::unique_ptr<QWindow> window;
    FlowLayout layout([&] { return window.get(); });
    layout.chrome(false); // before the window exists: nothing, and nothing remembered
    layout.pin(true);
    QCoreApplication::sendPostedEvents(&layout);

    window = std::make_unique<QWindow>();
    window->setGeometry(before);
    EXPECT_EQ(window->geometry(), before);
    layout.chrome(false);
    EXPECT_FALSE(window->flags() & buttons);
    EXPECT_TRUE(window->flags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTitleHint));
    layout.chrome(false);
    EXPECT_FALSE(window->flags() & buttons);
    layout.chrome(true);
    EXPECT_EQ(window->flags() & buttons, buttons);
}

TEST(FlowLayout, aFixedWindowGrowsToThePagesAboutItsCentreOnceTheFlowIsDone)
{
    constexpr QSize pages { 863, 448 };
    EXPECT_EQ(FlowLayout::grown(QRect(400, 300, 680, 448), pages), QRect(309, 300, 863, 448));
    EXPECT_EQ(FlowLayout::grown(QRect(400, 300, 900, 500), pages), QRect(400, 300, 900, 500)) << "never shrinks";

    QWindow window;
    window.setGeometry(400, 300, 700, 500);
    FlowLayout layout([&] { return &window; });
    layout.fix(false, pages);
    EXPECT_EQ(window.geometry(), QRect(400, 300, 700, 500)) << "not fixed: left alone";
    layout.fix(true, pages);
    EXPECT_EQ(window.size(), FlowLayout::page);
    layout.fix(false, pages);
    EXPECT_EQ(window.geometry(), QRect(309, 300, 863, 448));
    layout.fix(false, pages);
    EXPECT_EQ(window.geometry(), QRect(309, 300, 863, 448));
}

} // namespace
} // namespace veltrin
