// Which back end posts keys, by what the session offers.

#include "platform/input/PosterChoice.hpp"
#include "platform/input/UinputKeyPoster.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

struct Case {
    const char* name;
    PostingSession session;
    PosterBackEnd expected;
};

WaylandOffer compositor(bool virtualKeyboard)
{
    WaylandOffer offer;
    offer.connected = true;
    offer.seat = true;
    offer.virtualKeyboard = virtualKeyboard;
    return offer;
}

class PosterChoiceTest : public ::testing::TestWithParam<Case> { };

TEST_P(PosterChoiceTest, PicksTheFirstBackEndTheSessionAllows)
{
    EXPECT_EQ(posterFor(GetParam().session), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, PosterChoiceTest,
    ::testing::Values(Case { "X11", { false, true, {}, 0, true }, PosterBackEnd::xtest },
        Case { "Wlroots", { true, true, compositor(true), 1, true }, PosterBackEnd::virtualKeyboard },
        Case { "GnomeOrKde", { true, true, compositor(false), 1, true }, PosterBackEnd::remoteDesktop },
        Case { "NoPortalButUinput", { true, true, compositor(false), 0, true }, PosterBackEnd::uinput },
        Case { "NothingToPostWith", { true, true, compositor(false), 0, false }, PosterBackEnd::none },
        Case { "NoCompositorAnswering", { true, false, {}, 0, false }, PosterBackEnd::none }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosterChoice, WithNothingToPostWithTheUserLearnsWhatWouldHelp)
{
    const auto poster = choosePoster({ true, true, compositor(false), 0, false });
    EXPECT_FALSE(poster->canPost());
    EXPECT_FALSE(poster->paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(poster->name().isEmpty());
    EXPECT_TRUE(poster->failure().contains(QStringLiteral("/dev/uinput")));
}

TEST(UinputKeyPoster, ADeviceThatCannotBeOpenedIsNamedWithTheReason)
{
    UinputKeyPoster poster("/nonexistent/uinput");
    EXPECT_FALSE(poster.canPost());
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_FALSE(poster.pressReturn());
    EXPECT_EQ(poster.failure(),
        QStringLiteral("/nonexistent/uinput cannot be opened for writing: No such file or directory"));
}

} // namespace
} // namespace veltrin::platform
