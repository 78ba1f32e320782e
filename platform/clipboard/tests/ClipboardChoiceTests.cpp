// Which back end works the clipboard, by what the session offers.

#include "platform/clipboard/ClipboardChoice.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

struct Case {
    const char* name;
    bool wayland;
    quint32 dataControl; // the version offered, 0 for none
    ClipboardSelection selection;
    ClipboardBackEnd expected;
};

class ClipboardChoiceTest : public ::testing::TestWithParam<Case> { };

TEST_P(ClipboardChoiceTest, TakesDataControlWhereTheCompositorOffersIt)
{
    ClipboardSession session;
    session.wayland = GetParam().wayland;
    session.compositor.connected = GetParam().wayland;
    session.compositor.seat = GetParam().wayland;
    session.compositor.dataControl = GetParam().dataControl;
    EXPECT_EQ(clipboardFor(session, GetParam().selection), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ClipboardChoiceTest,
    ::testing::Values(Case { "X11", false, 0, ClipboardSelection::clipboard, ClipboardBackEnd::x11 },
        Case { "Wlroots", true, 2, ClipboardSelection::clipboard, ClipboardBackEnd::dataControl },
        Case { "WlrootsPrimary", true, 2, ClipboardSelection::primary, ClipboardBackEnd::dataControl },
        Case { "FirstVersionHasNoPrimary", true, 1, ClipboardSelection::primary, ClipboardBackEnd::x11 },
        Case { "GnomeThroughXWayland", true, 0, ClipboardSelection::clipboard, ClipboardBackEnd::x11 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin::platform
