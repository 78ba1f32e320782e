// Keys posted through the compositor's virtual keyboard on a headless sway
// session of the test's own, as a native terminal receives them.

#include "platform/input/VirtualKeyboardPoster.hpp"

#include "tests/support/PrivateSway.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

class VirtualKeyboardPosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.startRecorder()) << session.error();
    }

    testing::PrivateSway session;
};

TEST_F(VirtualKeyboardPosterTest, TheFirstKeyOfANewKeyboardArrives)
{
    VirtualKeyboardPoster poster(session.socket());
    EXPECT_TRUE(poster.canPost());
    EXPECT_TRUE(poster.failure().isEmpty());
    // Control-V reaches a raw terminal as the byte 0x16, Return as "\r".
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlV));
    ASSERT_TRUE(poster.pressReturn());
    EXPECT_TRUE(session.waitForRecorded("\x16\r")) << session.recorded().toHex().toStdString();
}

TEST_F(VirtualKeyboardPosterTest, TwoKeyboardsInTurnLoseNoKey)
{
    VirtualKeyboardPoster first(session.socket());
    VirtualKeyboardPoster second(session.socket());
    ASSERT_TRUE(first.pressReturn());
    ASSERT_TRUE(second.paste(KeyPoster::Paste::controlV));
    ASSERT_TRUE(first.paste(KeyPoster::Paste::controlV));
    EXPECT_TRUE(session.waitForRecorded("\r\x16\x16")) << session.recorded().toHex().toStdString();
}

TEST(VirtualKeyboardPosterFailure, WithoutACompositorItSaysSoAndPostsNothing)
{
    VirtualKeyboardPoster poster("/nonexistent/wayland-socket");
    EXPECT_FALSE(poster.canPost());
    EXPECT_FALSE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_FALSE(poster.pressReturn());
    EXPECT_EQ(poster.failure(), QStringLiteral("The Wayland compositor does not answer."));
}

} // namespace
} // namespace veltrin::platform
