/*
 * Runs the installation code against real files in temporary folders, from the naming of a bundle
 * through its copying to the choice of a destination folder. Refusals are turned into values by
 * one helper, so a test can check the kind of error and the path it carries. The install tests
 * share a fixture that keeps the source bundle and the destination folder side by side, and they
 * compare a description of the tree taken before the call with one taken after it. Larger sets of
 * inputs are tables whose rows bring their own label and expected result.
 */
#include "installer/Installation.hpp"
#include "installer/InstallationError.hpp"
#include "installer/tests/InstallerTesting.hpp"

#include "platform/desktop/SystemInstall.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <linux/capability.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltrin {
namespace {

using testing::describeTree;
using testing::readFile;
using testing::writeApplication;

// The installer's own error a call fails with; none when it does not fail.
std::optional<InstallationError> installationErrorOf(const std::function<void()>& call)
{
    try {
        // Other exceptions pass through the handler below, so a platform::FileError fails the
        // calling test instead of being taken for success.
        call();
    } catch (const InstallationError& error) {
        return error;
    }
    return std::nullopt;
}

using Kind = InstallationError::Kind;

struct BundleCase {
    const char* label;
    QVariantMap info;
    QString expected; // the name to install under; empty when refused
    // Rows that leave this out are either accepted, where it is not read, or refused because of
    // their name.
    Kind refusal = Kind::unnamedBundle;
};

// An invalid QVariant leaves its key out of the dictionary. A null QString is still a valid
// QVariant, so QVariant() tests a missing name while QString() tests one that is present but
// empty.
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
// An accepted preview identifier has a further part after "app.veltrin.preview."; the bare
// "app.veltrin.preview" is refused in the table below.
const QString preview = QStringLiteral("app.veltrin.preview.nightly");

class AppNames : public ::testing::TestWithParam<BundleCase> { };

TEST_P(AppNames, acceptOnlyOurIdentifiersAndOneComponentNames)
{
    QTemporaryDir dir;
    const QString bundle = dir.path() + QStringLiteral("/Veltrin.app");
    testing::writeInfo(bundle, GetParam().info);
    // An empty expected name selects the refusal branch, so an accepted row must give the full
    // name including ".app".
    if (GetParam().expected.isEmpty()) {
        const auto error = installationErrorOf([&] { (void)Installation::appName(bundle); });
        // Stops here when nothing was thrown, because the next lines dereference the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), GetParam().refusal);
        // The error names the bundle that was passed in, not the property list inside it.
        EXPECT_EQ(error->path(), bundle);
    } else {
        EXPECT_EQ(Installation::appName(bundle), GetParam().expected);
    }
}

// The identifier rows sit close to the accepted values: "app.veltrinx" starts with "app.veltrin",
// so a plain prefix comparison would let it in. The name rows cover a missing value, the number 7,
// empty text, a slash and the two special folder names. With "../Veltrin" the joined path would
// leave the destination folder.
INSTANTIATE_TEST_SUITE_P(Installation, AppNames,
    ::testing::Values(
        BundleCase { "release", plist(release, QStringLiteral("Veltrin")), QStringLiteral("Veltrin.app") },
        BundleCase {
            "preview", plist(preview, QStringLiteral("Veltrin Nightly")), QStringLiteral("Veltrin Nightly.app") },
        BundleCase { "foreignIdentifier", plist(QStringLiteral("org.example"), QStringLiteral("Veltrin")), {},
            Kind::foreignBundle },
        BundleCase { "releasePrefixOnly", plist(QStringLiteral("app.veltrinx"), QStringLiteral("Veltrin")), {},
            Kind::foreignBundle },
        BundleCase { "previewWithoutDot", plist(QStringLiteral("app.veltrin.preview"), QStringLiteral("Veltrin")), {},
            Kind::foreignBundle },
        BundleCase { "noIdentifier", plist(QVariant(), QStringLiteral("Veltrin")), {}, Kind::foreignBundle },
        BundleCase { "noName", plist(release, QVariant()), {} }, BundleCase { "nameNotText", plist(release, 7), {} },
        BundleCase { "emptyName", plist(release, QString()), {} },
        BundleCase { "nameWithSlash", plist(release, QStringLiteral("../Veltrin")), {} },
        BundleCase { "dot", plist(release, QStringLiteral(".")), {} },
        BundleCase { "dotDot", plist(release, QStringLiteral("..")), {} }),
    [](const ::testing::TestParamInfo<BundleCase>& info) { return std::string(info.param.label); });

TEST(AppNames, aMissingBundleIsRefused)
{
    // A path with nothing at it gives the same kind as a bundle without an identifier. A file
    // error would escape the helper and fail the test.
    const auto error
        = installationErrorOf([] { (void)Installation::appName(QStringLiteral("/nonexistent/Veltrin.app")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::foreignBundle);
}

// Keeps "image" and "Applications" as siblings in one temporary folder. The fixture never creates
// "Applications", so a test that places nothing there starts without a destination folder. Writing
// the source therefore cannot alter a description taken of folder().
class Installing : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QString source(const QString& identifier)
    {
        // The bundle gets the default name "Veltrin", which is why the installed path is expected
        // to be target().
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
    // The listing includes hidden names, so a temporary folder left beside the result would show
    // up here.
    EXPECT_EQ(testing::entriesOf(folder()), QStringList { QStringLiteral("Veltrin.app") });
}

TEST_F(Installing, replacesTheSamePreviewInPlaceAndLeavesNoTemporaryFolder)
{
    writeApplication(target(), preview, "old build");
    // The new build has no such file. Copying over the old tree instead of replacing it would
    // leave the file behind, and the comparison with the source would fail.
    testing::writeFile(target() + QStringLiteral("/Contents/Resources/stale"), "stale");
    testing::writeFile(at(QStringLiteral("outside/keep")), "keep");
    // A removal of the old tree that descended through this link would delete the file in
    // "outside".
    QFile::link(at(QStringLiteral("outside")), target() + QStringLiteral("/Contents/Linked"));

    const QString from = source(preview);
    EXPECT_EQ(Installation::install(from, folder()), target());
    EXPECT_EQ(describeTree(target()), describeTree(from));
    EXPECT_EQ(testing::entriesOf(folder()), QStringList { QStringLiteral("Veltrin.app") });
    EXPECT_EQ(readFile(at(QStringLiteral("outside/keep"))), "keep"); // the old tree's link was not followed
}

TEST_F(Installing, leavesAnInstalledReleaseUntouched)
{
    // The marker differs from the "new build" of the source. Unlike the matching preview in the
    // test above, a release already in place is kept, and install still returns its path so that
    // the caller can go on with it.
    writeApplication(target(), release, "installed build");
    const QString before = describeTree(target());
    EXPECT_EQ(Installation::install(source(release), folder()), target());
    EXPECT_EQ(describeTree(target()), before);
    EXPECT_EQ(testing::entriesOf(folder()), QStringList { QStringLiteral("Veltrin.app") });
}

struct OccupantCase {
    const char* label;
    // Runs while the destination folder does not exist yet, so each function also has to bring
    // that folder about.
    std::function<void(const QString& target)> place;
};

class InstallingOverAnotherItem : public Installing, public ::testing::WithParamInterface<OccupantCase> { };

TEST_P(InstallingOverAnotherItem, failsWithTheTargetPathAndChangesNothing)
{
    GetParam().place(target());
    // Taken after the occupant is in place and over the whole folder, so the later comparison
    // notices both a changed occupant and a leftover beside it.
    const QString before = describeTree(folder());
    const auto error = installationErrorOf([&] { (void)Installation::install(source(preview), folder()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::occupied);
    EXPECT_EQ(error->path(), target());
    EXPECT_EQ(describeTree(folder()), before);
}

// The build being installed is the nightly preview throughout. "otherPreview" differs from it only
// in the last part of the identifier, and "theRelease" is an accepted identifier too, yet both
// count as occupants: a preview replaces only a copy with its own identifier.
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
                // QFile::link does not create parent folders, so the destination folder has to be
                // made first.
                QDir().mkpath(QFileInfo(target).path());
                // QFile::exists follows links and reports false for this one, so the target has to
                // be examined as a link to be recognised as taken.
                QFile::link(QStringLiteral("/nonexistent"), target);
            } }),
    [](const ::testing::TestParamInfo<OccupantCase>& info) { return std::string(info.param.label); });

struct PackagedCase {
    const char* label;
    QString packaged; // the identifier of the package's copy
    QString carried; // the identifier of the installer's copy
    bool kept; // the package's copy is used as it is; else the installer refuses
};

class InstallingOverThePackagesCopy : public Installing, public ::testing::WithParamInterface<PackagedCase> { };

TEST_P(InstallingOverThePackagesCopy, neverChangesItsFiles)
{
    writeApplication(target(), GetParam().packaged, "packaged build");
    // This file is what sets the package's copy apart from one the installer made. Without it, the
    // "thePreview" row would be an ordinary replacement.
    testing::writeFile(target() + QStringLiteral("/Contents/Resources/") + platform::systemInstallMarker, "veltrin\n");
    const QString before = describeTree(folder());
    const QString from = source(GetParam().carried);
    // The inner expectation is reached only when install returns, so the path is checked for kept
    // copies while refusals arrive as the error.
    const auto error = installationErrorOf([&] { EXPECT_EQ(Installation::install(from, folder()), target()); });
    // Checked before the branch, because the files must stay the same whether the copy is kept or
    // refused.
    EXPECT_EQ(describeTree(folder()), before);
    if (GetParam().kept) {
        EXPECT_FALSE(error);
    } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::systemInstall);
        EXPECT_EQ(error->path(), target());
    }
}

// Only a release over a packaged release is kept. The foreign build is reported as systemInstall
// rather than occupied, so the marker decides before the identifier does.
INSTANTIATE_TEST_SUITE_P(Installation, InstallingOverThePackagesCopy,
    ::testing::Values(PackagedCase { "theRelease", release, release, true },
        PackagedCase { "thePreview", preview, preview, false },
        PackagedCase { "aPreviewOverTheRelease", release, preview, false },
        PackagedCase { "theReleaseOverAPreview", preview, release, false },
        PackagedCase { "aForeignBuild", QStringLiteral("org.example.other"), release, false }),
    [](const ::testing::TestParamInfo<PackagedCase>& info) { return std::string(info.param.label); });

TEST_F(Installing, aBadBundleIsRefusedBeforeAnythingChanges)
{
    const QString from = at(QStringLiteral("image/Veltrin.app"));
    // The identifier is acceptable, so the slash in the name "a/b" is the sole ground for refusal.
    writeApplication(from, release, "bad", QStringLiteral("a/b"));
    const auto error = installationErrorOf([&] { (void)Installation::install(from, folder()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::unnamedBundle);
    // The destination folder would already exist if the name were checked after the folder is
    // made.
    EXPECT_FALSE(QFile::exists(folder()));
}

TEST_F(Installing, aFailedCopyLeavesNoTemporaryFolderAndNoTarget)
{
    const QString from = source(preview);
    // A FIFO is neither a regular file, a folder nor a link, so the copy cannot reproduce it and
    // fails with ENOTSUP after the source has passed the bundle checks.
    ASSERT_EQ(::mkfifo(QFile::encodeName(from + QStringLiteral("/Contents/Resources/pipe")).constData(), 0644), 0);
    // Stays 0 when install returns normally, so the comparison with ENOTSUP also catches a copy
    // that did not fail.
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

// The user's folder wins when it already holds the application, whatever the state of the system
// folder. Otherwise the system folder is taken if it can be written, and the user's folder is the
// fallback.
TEST_P(Destinations, preferAnExistingUserCopyThenAWritableSystemFolder)
{
    QTemporaryDir dir;
    // A system folder that cannot be written is represented by a path that is never created.
    // Removing write permission would not stop a test run as root.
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

// For example, "writableSystem" has no user copy and an existing "/opt" below the temporary
// folder, so that folder is expected. It is the one row of the four that expects the system
// folder.
INSTANTIATE_TEST_SUITE_P(Installation, Destinations,
    ::testing::Values(DestinationCase { "userCopyBeatsWritableSystem", true, true, false },
        DestinationCase { "userCopyWithReadOnlySystem", true, false, false },
        DestinationCase { "writableSystem", false, true, true },
        DestinationCase { "readOnlySystem", false, false, false }),
    [](const ::testing::TestParamInfo<DestinationCase>& info) { return std::string(info.param.label); });

// Whether `call` holds in a child process without capabilities, where a
// folder's mode bits bind even root, as they bind any other user.
bool withoutCapabilities(const std::function<bool()>& call)
{
    // Dropped capabilities cannot be regained by the process, so the call runs in a child and the
    // test process keeps its own.
    const pid_t child = ::fork();
    if (child == 0) {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        // Version 3 of the interface splits each 64-bit capability set over two structures.
        // Zeroed, they clear the effective, permitted and inheritable sets.
        __user_cap_data_struct none[2] {};
        ::_exit(::syscall(SYS_capset, &header, none) == 0 && call() ? 0 : 1);
    }
    int status = 0;
    // True needs a normal exit with status 0. A failed fork, a failed capset, a child killed by a
    // signal and a call that returned false all give false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Destinations, thePackagesCopyIsUsedWhereTheUserMayNotWriteUnlessTheUserHasOne)
{
    QTemporaryDir dir;
    // Read and search permission for everyone and write permission for nobody, so the packaged
    // copy can be found but nothing can be added beside it.
    const auto readable
        = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const Installation::Places places {
        dir.path() + QStringLiteral("/opt"),
        dir.path() + QStringLiteral("/home/Applications"),
        QString(),
    };
    const QString packaged = places.systemApplications + QStringLiteral("/Veltrin.app");
    writeApplication(packaged, release, "packaged");
    testing::writeFile(packaged + QStringLiteral("/Contents/Resources/") + platform::systemInstallMarker, "veltrin\n");
    // Comes after the packaged copy is written, since an ordinary user could not create it in the
    // folder afterwards.
    ASSERT_TRUE(QFile::setPermissions(places.systemApplications, readable));
    EXPECT_TRUE(withoutCapabilities([&] {
        // Confirms first that the folder really is not writable in the child. If it were, it would
        // be chosen for that reason and the packaged copy would prove nothing.
        return !platform::Files::isWritable(places.systemApplications)
            && Installation::destinationFolder(QStringLiteral("Veltrin.app"), places) == places.systemApplications;
    }));
    // Adding a copy in the user's folder turns the answer round. No child is needed, because a
    // user copy wins with a writable system folder as well.
    writeApplication(places.userApplications + QStringLiteral("/Veltrin.app"), release, "copy");
    EXPECT_EQ(Installation::destinationFolder(QStringLiteral("Veltrin.app"), places), places.userApplications);
    // Gives the owner write permission back, without which an ordinary user's QTemporaryDir could
    // not remove the folder's contents.
    QFile::setPermissions(places.systemApplications, readable | QFile::WriteOwner);
}

} // namespace
} // namespace veltrin
