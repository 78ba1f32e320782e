#include "app/updates/Updates.hpp"
#include "app/updates/tests/FakeUpdater.hpp"

#include "core/AppEnvironment.hpp"
#include "platform/core/Bundle.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// A program of its own: the build kind is read once per run.
TEST(UpdatesPreviewTest, APreviewBuildHasNoUpdater)
{
    platform::Bundle::overrideMain(platform::Bundle(QStringLiteral("/nowhere/Veltrin.app"),
        { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin.preview.test") } }));
    ASSERT_TRUE(AppEnvironment::isPreview());
    testing::FakeUpdaterFactory factory;
    Updates updates;
    EXPECT_EQ(factory.last, nullptr);
    EXPECT_FALSE(updates.automaticallyChecks());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.status(), QStringLiteral("Updates are disabled for this preview build."));
    updates.check();
    updates.look(false);

    updates.setAutomaticChecks(true); // makes an updater that is never started
    ASSERT_NE(factory.last, nullptr);
    EXPECT_TRUE(factory.last->automaticChecks);
    EXPECT_EQ(factory.last->userChecks + factory.last->backgroundChecks, 0);
    platform::Bundle::overrideMain(std::nullopt);
}

} // namespace
} // namespace veltrin
