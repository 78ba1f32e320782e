#include "speech/Speakers.hpp"

#include "platform/core/Defaults.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

using namespace veltrin;

TEST(Speakers, forgetRemovesTheOwnerVoiceProfile)
{
    veltrin::testing::TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(QStringLiteral("speakerProfile"), QByteArray("voice"));
    defaults.set(QStringLiteral("other"), QStringLiteral("kept"));
    Speakers speakers(defaults);
    speakers.forget();
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return !defaults.contains(QStringLiteral("speakerProfile")); }));
    EXPECT_TRUE(defaults.contains(QStringLiteral("other")));
}
