// Which back end works the clipboard, by what the session offers.

#include "platform/clipboard/ClipboardChoice.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

// One row of the table: what the session offers, then the back end expected for the two
// selections. The name ends up in the test's name, where GoogleTest takes letters, digits and
// underscores and wants no duplicate.
struct Case {
    const char* name;
    bool wayland;
    bool seat;
    quint32 ext; // the version of ext_data_control_manager_v1 offered, 0 for none
    quint32 wlr; // the version of zwlr_data_control_manager_v1 offered, 0 for none
    ClipboardBackEnd clipboard; // expected for each selection
    ClipboardBackEnd primary;
};

class ClipboardChoiceTest : public ::testing::TestWithParam<Case> { };

TEST_P(ClipboardChoiceTest, TakesTheDataControlTheCompositorOffersExtFirst)
{
    ClipboardSession session;
    session.wayland = GetParam().wayland;
    // The compositor counts as connected exactly when the session is Wayland, so no row covers a
    // Wayland session whose compositor did not answer.
    session.compositor.connected = GetParam().wayland;
    session.compositor.seat = GetParam().seat;
    session.compositor.extDataControl = GetParam().ext;
    session.compositor.wlrDataControl = GetParam().wlr;
    EXPECT_EQ(clipboardFor(session, ClipboardSelection::clipboard), GetParam().clipboard);
    EXPECT_EQ(clipboardFor(session, ClipboardSelection::primary), GetParam().primary);
}

using enum ClipboardBackEnd;

// The selections part ways in one row: with wlr at version 1 and no ext, the clipboard goes to wlr
// and primary to x11, because setting the primary selection came with version 2 of that protocol.
// With ext 1 beside the same wlr 1, both go to ext.
INSTANTIATE_TEST_SUITE_P(Sessions, ClipboardChoiceTest,
    ::testing::Values(Case { "X11", false, false, 0, 0, x11, x11 },
        Case { "X11WithAWaylandOfferAtHand", false, true, 1, 2, x11, x11 },
        Case { "Wlroots", true, true, 0, 2, wlrDataControl, wlrDataControl },
        Case { "FirstWlrVersionHasNoPrimary", true, true, 0, 1, wlrDataControl, x11 },
        Case { "ExtAlone", true, true, 1, 0, extDataControl, extDataControl },
        Case { "ExtBeforeWlr", true, true, 1, 2, extDataControl, extDataControl },
        Case { "ExtBeforeAFirstWlrVersion", true, true, 1, 1, extDataControl, extDataControl },
        Case { "NoSeat", true, false, 1, 2, x11, x11 }, Case { "GnomeThroughXWayland", true, true, 0, 0, x11, x11 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin::platform
