// A bundle is a system install exactly when its package's marker is a file in
// its Contents/Resources.

#include "platform/desktop/SystemInstall.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

// One bundle path serves every step and is read afresh each time, so between the answers for it
// only what lies at the marker's path has changed.
TEST(SystemInstall, isKnownByThePackagesMarkerFileAlone)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bundle = root.path() + QStringLiteral("/opt/Veltrin.app");
    testing::writeInfo(bundle, { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin") } });
    const QString marker = bundle + QStringLiteral("/Contents/Resources/package-manager");

    EXPECT_FALSE(isSystemInstall(Bundle::at(bundle))) << "a built or copied bundle";
    EXPECT_FALSE(isSystemInstall(Bundle())) << "a program outside a bundle";
    // A check that only asked whether the path exists would wrongly accept this folder.
    ASSERT_TRUE(QDir().mkpath(marker));
    EXPECT_FALSE(isSystemInstall(Bundle::at(bundle))) << "a folder of the marker's name";
    // The folder must go before a file can take its path; its parent folders stay.
    ASSERT_TRUE(QDir(marker).removeRecursively());
    testing::writeFile(marker, "installed by the package veltrin\n");
    EXPECT_TRUE(isSystemInstall(Bundle::at(bundle)));
}

} // namespace
} // namespace veltrin::platform
