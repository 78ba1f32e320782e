#include "installer/Installation.hpp"
#include "installer/InstallationError.hpp"
#include "installer/tests/InstallerTesting.hpp"

#include "platform/system/FileError.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace veltrin {
namespace {

using testing::describeTree;
using testing::readFile;
using testing::writeApplication;

// The error code a call fails with; 0 when it does not fail.
int installationErrorOf(const std::function<void()>& call, QVariantMap* userInfo = nullptr)
{
    try {
        call();
    } catch (const InstallationError& error) {
        if (userInfo)
            *userInfo = error.userInfo();
        return error.code();
    }
    return 0;
}

struct BundleCase {
    const char* label;
    QVariantMap info;
    QString expected; // the name to install under; empty when refused with 259
};

QVariantMap plist(const QVariant& identifier, const QVariant& name)
{
    QVariantMap result;
    if (identifier.isValid())
        result.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    if (name.isValid())
        result.insert(QStringLiteral("CFBundleName"), name);
    return result;
}

const QString release = QStringLiteral("app.veltrin");
const QString preview = QStringLiteral("app.veltrin.preview.nightly");

class AppNames : public ::testing::TestWithParam<BundleCase> { };

TEST_P(AppNames, acceptOnlyOurIdentifiersAndOneComponentNames)
{
    QTemporaryDir dir;
    const QString bundle = dir.path() + QStringLiteral("/Veltrin.app");
    testing::writeInfo(bundle, GetParam().info);
    if (GetParam().expected.isEmpty()) {
        QVariantMap userInfo { { QStringLiteral("unset"), true } };
        EXPECT_EQ(installationErrorOf([&] { (void)Installation::appName(bundle); }, &userInfo),
            InstallationError::fileReadCorruptFile);
        EXPECT_TRUE(userInfo.isEmpty());
    } else {
        EXPECT_EQ(Installation::appName(bundle), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Installation, AppNames,
    ::testing::Values(
        BundleCase { "release", plist(release, QStringLiteral("Veltrin")), QStringLiteral("Veltrin.app") },
        BundleCase {
            "preview", plist(preview, QStringLiteral("Veltrin Nightly")), QStringLiteral("Veltrin Nightly.app") },
        BundleCase { "foreignIdentifier", plist(QStringLiteral("org.example"), QStringLiteral("Veltrin")), {} },
        BundleCase { "releasePrefixOnly", plist(QStringLiteral("app.veltrinx"), QStringLiteral("Veltrin")), {} },
        BundleCase { "previewWithoutDot", plist(QStringLiteral("app.veltrin.preview"), QStringLiteral("Veltrin")), {} },
        BundleCase { "noIdentifier", plist(QVariant(), QStringLiteral("Veltrin")), {} },
        BundleCase { "noName", plist(release, QVariant()), {} }, BundleCase { "nameNotText", plist(release, 7), {} },
        BundleCase { "emptyName", plist(release, QString()), {} },
        BundleCase { "nameWithSlash", plist(release, QStringLiteral("../Veltrin")), {} },
        BundleCase { "dot", plist(release, QStringLiteral(".")), {} },
        BundleCase { "dotDot", plist(release, QStringLiteral("..")), {} }),
    [](const ::testing::TestParamInfo<BundleCase>& info) { return std::string(info.param.label); });

TEST(AppNames, aMissingBundleIsRefused)
{
    EXPECT_EQ(installationErrorOf([] { (void)Installation::appName(QStringLiteral("/nonexistent/Veltrin.app")); }),
        InstallationError::fileReadCorruptFile);
}

class Installing : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QString source(const QString& identifier)
    {
        const QString path = at(QStringLiteral("image/Veltrin.app"));
        writeApplication(path, identifier, "new build");
        return path;
    }
    QString folder() const { return at(QStringLiteral("Applications")); }
    QString target() const { return folder() + QStringLiteral("/Veltrin.app"); }

    QTemporaryDir m_dir;
};

TEST_F(Installing, copiesIntoAFolderItMakesWhenNothingIsThere)
{
    const QString from = source(release);
    EXPECT_EQ(Installation::install(from, folder()), target());
    EXPECT_EQ(describeTree(target()), describeTree(from));
    EXPECT_EQ(testing::entriesOf(folder()), QStringList { QStringLiteral("Veltrin.app") });
}

TEST_F(Installing, replacesTheSamePreviewInPlaceAndLeavesNoTemporaryFolder)
{
    writeApplication(target(), preview, "old build");
    testing::writeFile(target() + QStringLiteral("/Contents/Resources/stale"), "stale");
    testing::writeFile(at(QStringLiteral("outside/keep")), "keep");
    QFile::link(at(QStringLiteral("outside")), target() + QStringLiteral("/Contents/Linked"));

    const QString from = source(preview);
    EXPECT_EQ(Installation::install(from, folder()), target());
    EXPECT_EQ(describeTree(target()), describeTree(from));
    EXPECT_EQ(testing::entriesOf(folder()), QStringList { QStringLiteral("Veltrin.app") });
    EXPECT_EQ(readFile(at(QStringLiteral("outside/keep"))), "keep"); // the old tree's link was not followed
}

TEST_F(Installing, leavesAnInstalledReleaseUntouched)
{
    writeApplication(target(), release, "installed build");
    const QString before = describeTree(target());
    EXPECT_EQ(Installation::install(source(release), folder()), target());
    EXPECT_EQ(describeTree(target()), before);
    EXPECT_EQ(testing::entriesOf(folder()), QStringList { QStringLiteral("Veltrin.app") });
}

struct OccupantCase {
    const char* label;
    std::function<void(const QString& target)> place;
};

class InstallingOverAnotherItem : public Installing, public ::testing::WithParamInterface<OccupantCase> { };

TEST_P(InstallingOverAnotherItem, failsWithTheTargetPathAndChangesNothing)
{
    GetParam().place(target());
    const QString before = describeTree(folder());
    QVariantMap userInfo;
    EXPECT_EQ(installationErrorOf([&] { (void)Installation::install(source(preview), folder()); }, &userInfo),
        InstallationError::fileWriteFileExists);
    EXPECT_EQ(userInfo, (QVariantMap { { InstallationError::filePathKey, target() } }));
    EXPECT_EQ(describeTree(folder()), before);
}

INSTANTIATE_TEST_SUITE_P(Installation, InstallingOverAnotherItem,
    ::testing::Values(
        OccupantCase { "otherIdentifier",
            [](const QString& target) { writeApplication(target, QStringLiteral("org.example.other"), "other"); } },
        OccupantCase { "otherPreview",
            [](const QString& target) { writeApplication(target, QStringLiteral("app.veltrin.preview.other"), "x"); } },
        OccupantCase { "theRelease", [](const QString& target) { writeApplication(target, release, "release"); } },
        OccupantCase { "noIdentifier",
            [](const QString& target) { testing::writeFile(target + QStringLiteral("/Contents/bin/Veltrin"), "x"); } },
        OccupantCase { "aPlainFile", [](const QString& target) { testing::writeFile(target, "file"); } },
        OccupantCase { "aDanglingLink",
            [](const QString& target) {
                QDir().mkpath(QFileInfo(target).path());
                QFile::link(QStringLiteral("/nonexistent"), target);
            } }),
    [](const ::testing::TestParamInfo<OccupantCase>& info) { return std::string(info.param.label); });

TEST_F(Installing, aBadBundleIsRefusedBeforeAnythingChanges)
{
    const QString from = at(QStringLiteral("image/Veltrin.app"));
    writeApplication(from, release, "bad", QStringLiteral("a/b"));
    EXPECT_EQ(installationErrorOf([&] { (void)Installation::install(from, folder()); }),
        InstallationError::fileReadCorruptFile);
    EXPECT_FALSE(QFile::exists(folder()));
}

TEST_F(Installing, aFailedCopyLeavesNoTemporaryFolderAndNoTarget)
{
    const QString from = source(preview);
    ASSERT_EQ(::mkfifo(QFile::encodeName(from + QStringLiteral("/Contents/Resources/pipe")).constData(), 0644), 0);
    int error = 0;
    try {
        (void)Installation::install(from, folder());
    } catch (const platform::FileError& failure) {
        error = failure.error();
    }
    EXPECT_EQ(error, ENOTSUP);
    EXPECT_TRUE(testing::entriesOf(folder()).isEmpty());
}

struct DestinationCase {
    const char* label;
    bool copyInUserFolder;
    bool systemWritable;
    bool expectSystem;
};

class Destinations : public ::testing::TestWithParam<DestinationCase> { };

TEST_P(Destinations, preferAnExistingUserCopyThenAWritableSystemFolder)
{
    QTemporaryDir dir;
    const Installation::Places places {
        dir.path() + (GetParam().systemWritable ? QStringLiteral("/opt") : QStringLiteral("/missing")),
        dir.path() + QStringLiteral("/home/Applications"),
        QString(),
    };
    QDir().mkpath(dir.path() + QStringLiteral("/opt"));
    if (GetParam().copyInUserFolder)
        writeApplication(places.userApplications + QStringLiteral("/Veltrin.app"), release, "copy");
    EXPECT_EQ(Installation::destinationFolder(QStringLiteral("Veltrin.app"), places),
        GetParam().expectSystem ? places.systemApplications : places.userApplications);
}

INSTANTIATE_TEST_SUITE_P(Installation, Destinations,
    ::testing::Values(DestinationCase { "userCopyBeatsWritableSystem", true, true, false },
        DestinationCase { "userCopyWithReadOnlySystem", true, false, false },
        DestinationCase { "writableSystem", false, true, true },
        DestinationCase { "readOnlySystem", false, false, false }),
    [](const ::testing::TestParamInfo<DestinationCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace veltrin
