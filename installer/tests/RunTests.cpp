/*
 * Drives the installer's whole sequence in this process and checks what it leaves behind: the
 * installed tree, the stored defaults, the desktop entry and the recorded start of the
 * application. The fixture lays out an installer bundle in a pretended mounted image, puts fakes
 * behind the platform, and advances a fake clock whenever the sequence sleeps. A run gives back
 * its failure as an exception pointer, which the tests turn into the text shown to the user. A
 * final table checks those texts for each kind of failure without a run.
 */
#include "installer/Installation.hpp"
#include "installer/InstallationError.hpp"
#include "installer/tests/InstallerTesting.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "platform/desktop/SystemInstall.hpp"
#include "platform/system/FileError.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <new>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using platform::Defaults;

// The run takes its defaults from this name: "ABCDEFGH" is expected as the invitation and the
// characters between "t_" and ".dmg" as the attribution.
const QString imageFile = QStringLiteral("Veltrin-ABCDEFGH-t_00112233445566778899aabbccddeeff.dmg");

// One run of the main sequence in this process: an installer bundle in a
// mounted-image folder, fake image list, running applications and launcher.
class Running : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In order: the system folder, the user's folder and the bundle to install, which sits
        // inside the installer's own bundle.
        m_places = {
            at(QStringLiteral("opt")),
            at(QStringLiteral("home/Applications")),
            at(QStringLiteral("image/installer.app/Contents/Helpers/Veltrin.app")),
        };
        // Only the system folder is created. With no copy in the user's folder, a run therefore
        // installs into the system folder unless a test prepares something else.
        QDir().mkpath(m_places.systemApplications);
        testing::writeInfo(at(QStringLiteral("image/installer.app")),
            { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin.installer") } });
        testing::writeApplication(m_places.source, QStringLiteral("app.veltrin"), "new build");
        // Makes the code under test take the bundle in the image folder, not the test program, for
        // the running installer.
        platform::Bundle::overrideMain(platform::Bundle::at(at(QStringLiteral("image/installer.app"))));
        // The mount point is the folder that holds installer.app, which ties the running installer
        // to the image file whose name carries the defaults.
        listImages(QVariantMap { { QStringLiteral("images"),
            QVariantList { testing::image(QStringLiteral("/home/ana/Downloads/") + imageFile,
                { testing::mountedAt(at(QStringLiteral("image"))) }) } } });
    }
    // The override outlives the fixture unless it is cleared, and would leave later tests with a
    // bundle in a deleted temporary folder.
    void TearDown() override { platform::Bundle::overrideMain(std::nullopt); }

    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Replaces the shared list that m_fakes or an earlier call put in place. The destructor of
    // m_fakes takes the last one away.
    void listImages(const QVariantMap& info)
    {
        platform::DiskImages::setShared(std::make_shared<testing::FixedDiskImages>(info));
    }

    // Runs the sequence to its end, advancing the fake clock through its sleeps.
    std::exception_ptr run()
    {
        QCoro::Task<> task = Installation::run(m_places, {});
        while (!task.isReady()) {
            // Waits until the sequence has either finished or gone to sleep on the fake clock.
            // Advancing the clock before it sleeps could leave a later sleep without its wake-up.
            // If neither happens, the error below ends the test instead of looping forever.
            if (!testing::waitUntil([&] { return task.isReady() || m_clock.sleepers() == 1; }))
                return std::make_exception_ptr(std::runtime_error("the run neither finished nor slept"));
            // The wait also ends when the task finishes, and then there is no sleeper to wake.
            if (!task.isReady())
                m_clock.advance(100ms);
        }
        try {
            // Rethrows the failure the task ended with, if there is one. The null pointer returned
            // further down stands for success, which is why tests write EXPECT_FALSE(run()).
            platform::outcome(task);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    [[nodiscard]] Defaults applicationDefaults(const QString& identifier = QStringLiteral("app.veltrin")) const
    {
        // Opened afresh for each call, from the file that belongs to the identifier.
        return Defaults(Defaults::fileFor(identifier));
    }

    testing::TemporaryHome m_home;
    QTemporaryDir m_dir;
    Installation::Places m_places;
    testing::FakeClock m_clock;
    testing::UseFakeClock m_useClock { m_clock };
    // Has to stay above m_fakes, as does the launcher, because members are initialised in
    // declaration order and m_fakes copies both pointers. Destruction runs the other way, so the
    // fakes are withdrawn before the clock and the temporary folders go. The tests keep these
    // pointers to set up behaviour and read the records.
    std::shared_ptr<testing::FakeApplications> m_applications = std::make_shared<testing::FakeApplications>();
    std::shared_ptr<testing::RecordingLauncher> m_launcher = std::make_shared<testing::RecordingLauncher>();
    testing::UseFakes m_fakes { std::make_shared<testing::FixedDiskImages>(QVariantMap()), m_applications, m_launcher };
};

TEST_F(Running, installsHandsOverAndStartsTheApplication)
{
    EXPECT_FALSE(run());
    const QString installed = m_places.systemApplications + QStringLiteral("/Veltrin.app");
    // Compared with the source inside the image, which the run must leave in place.
    EXPECT_EQ(testing::describeTree(installed), testing::describeTree(m_places.source));
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("invitation")), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("attribution")),
        QStringLiteral("00112233445566778899aabbccddeeff"));
    ASSERT_EQ(m_launcher->started.size(), 1u);
    // The program is started from the installed copy. A start from the image would depend on the
    // image staying mounted.
    EXPECT_EQ(m_launcher->started[0].program, installed + QStringLiteral("/Contents/bin/Veltrin"));
    EXPECT_TRUE(m_launcher->started[0].arguments.isEmpty());
}

TEST_F(Running, putsTheInstalledCopyInTheLauncherAsTheHandlerOfItsScheme)
{
    EXPECT_FALSE(run());
    const QString program = m_places.systemApplications + QStringLiteral("/Veltrin.app/Contents/bin/Veltrin");
    const QByteArray entry = testing::readFile(
        platform::Paths::applicationSupport() + QStringLiteral("/applications/app.veltrin.desktop"));
    // In a desktop entry "%u" is replaced by a single URL, so opening a veltrin link passes that
    // link to the installed program.
    EXPECT_EQ(platform::DesktopRegistration::execOf(entry), program + QStringLiteral(" %u"));
    EXPECT_TRUE(testing::readFile(platform::Paths::configuration() + QStringLiteral("/mimeapps.list"))
                    .contains("x-scheme-handler/veltrin=app.veltrin.desktop;"));
}

TEST_F(Running, anInstalledReleaseIsKeptYetStillGetsTheDefaultsAndIsStarted)
{
    const QString installed = m_places.userApplications + QStringLiteral("/Veltrin.app");
    // The copy sits in the user's folder although the system folder is writable, so the run has to
    // prefer it and install nothing in the system folder.
    testing::writeApplication(installed, QStringLiteral("app.veltrin"), "installed build");
    const QString before = testing::describeTree(installed);
    EXPECT_FALSE(run());
    EXPECT_EQ(testing::describeTree(installed), before);
    EXPECT_FALSE(QFile::exists(m_places.systemApplications + QStringLiteral("/Veltrin.app")));
    // Keeping the old build does not skip the later steps: the defaults from the image name are
    // still stored.
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("invitation")), QStringLiteral("ABCDEFGH"));
    ASSERT_EQ(m_launcher->started.size(), 1u);
    EXPECT_EQ(m_launcher->started[0].program, installed + QStringLiteral("/Contents/bin/Veltrin"));
}

TEST_F(Running, thePackagesCopyIsKeptLeftToTheDesktopAsItsPackageSetsItAndStarted)
{
    const QString installed = m_places.systemApplications + QStringLiteral("/Veltrin.app");
    testing::writeApplication(installed, QStringLiteral("app.veltrin"), "packaged build");
    // The marker makes this the package's copy. Without it the run would treat the bundle as an
    // ordinary installed release.
    testing::writeFile(installed + QStringLiteral("/Contents/Resources/") + platform::systemInstallMarker, "veltrin\n");
    const QString before = testing::describeTree(installed);
    EXPECT_FALSE(run());
    EXPECT_EQ(testing::describeTree(installed), before);
    // Keeping the package's copy must not lead to a second copy in the user's folder.
    EXPECT_FALSE(QFile::exists(m_places.userApplications + QStringLiteral("/Veltrin.app")));
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("invitation")), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("attribution")),
        QStringLiteral("00112233445566778899aabbccddeeff"));
    // A user's entry of the same name would hide the package's in /usr/share.
    EXPECT_FALSE(QFile::exists(platform::Paths::applicationSupport() + QStringLiteral("/applications")));
    // The association of the link scheme is left alone together with the entry, in contrast to an
    // ordinary install.
    EXPECT_FALSE(QFile::exists(platform::Paths::configuration() + QStringLiteral("/mimeapps.list")));
    ASSERT_EQ(m_launcher->started.size(), 1u);
    EXPECT_EQ(m_launcher->started[0].program, installed + QStringLiteral("/Contents/bin/Veltrin"));
}

TEST_F(Running, anUnreadableImageListStillInstallsAndStartsButWritesNothing)
{
    // The first dictionary has no "images" key at all, and the second has one that holds a number
    // instead of a list.
    for (const QVariantMap& info : { QVariantMap(), QVariantMap { { QStringLiteral("images"), 3 } } }) {
        listImages(info);
        // Both passes share one launcher, so the record is cleared to count a single start each
        // time. The second pass finds the release installed by the first and keeps it.
        m_launcher->started.clear();
        EXPECT_FALSE(run());
        EXPECT_EQ(m_launcher->started.size(), 1u);
    }
    // Without a usable image name there is nothing to store, so not even an empty defaults file
    // may appear.
    EXPECT_FALSE(QFile::exists(Defaults::fileFor(QStringLiteral("app.veltrin"))));
}

TEST_F(Running, aPreviewThatKeepsRunningStopsTheRunBeforeAnythingIsInstalled)
{
    // Overwrites the release that SetUp put in the source, so the build to install has the same
    // identifier as the application listed as running.
    testing::writeApplication(m_places.source, QStringLiteral("app.veltrin.preview.nightly"), "preview build");
    m_applications->running[QStringLiteral("app.veltrin.preview.nightly")].append({ 42, 1 });
    // The application never reports that it has quit, so the run has to give up by itself while
    // run() moves the fake clock past its sleeps.
    m_applications->quits = [] { return false; };
    const std::exception_ptr error = run();
    ASSERT_TRUE(error);
    EXPECT_EQ(Installation::describe(error), QStringLiteral("Quit the preview app and open the installer again."));
    // SetUp created this folder, so an empty listing shows that the run stopped before copying.
    EXPECT_TRUE(testing::entriesOf(m_places.systemApplications).isEmpty());
    EXPECT_TRUE(m_launcher->started.empty());
}

TEST_F(Running, aBadApplicationBundleStopsTheRunFirst)
{
    // Only the identifier is unacceptable, and the expected message names the source path because
    // that is the bundle refused.
    testing::writeApplication(m_places.source, QStringLiteral("org.example"), "foreign");
    const std::exception_ptr error = run();
    ASSERT_TRUE(error);
    EXPECT_EQ(Installation::describe(error),
        QStringLiteral("Couldn’t install “%1”: it is not a release or preview build of Veltrin.").arg(m_places.source));
    // No identifier was looked up, which shows that the bundle is checked before the running
    // applications are consulted.
    EXPECT_TRUE(m_applications->listed.isEmpty());
    EXPECT_TRUE(testing::entriesOf(m_places.systemApplications).isEmpty());
}

TEST_F(Running, anApplicationThatCannotStartIsReportedAndTheInstallStays)
{
    // The fake throws a platform::FileError with this code, and its system text, "Exec format
    // error", ends the expected message.
    m_launcher->failWith = ENOEXEC;
    const std::exception_ptr error = run();
    const QString program = m_places.systemApplications + QStringLiteral("/Veltrin.app/Contents/bin/Veltrin");
    EXPECT_EQ(Installation::describe(error), QStringLiteral("Couldn’t start “%1”: Exec format error.").arg(program));
    // Starting comes after copying and storing the defaults, and a failed start undoes neither of
    // them.
    EXPECT_TRUE(QFile::exists(program));
    EXPECT_EQ(applicationDefaults().string(QStringLiteral("invitation")), QStringLiteral("ABCDEFGH"));
}

struct FailureCase {
    const char* label;
    // An exception pointer can hold a thrown value of any type, so one table covers the
    // installer's errors, file errors, standard exceptions and a plain int.
    std::exception_ptr error;
    QString text;
};

class FailureTexts : public ::testing::TestWithParam<FailureCase> { };

TEST_P(FailureTexts, sayWhatFailedAndOnWhichPath)
{
    EXPECT_EQ(Installation::failureMessage(), QStringLiteral("Veltrin couldn’t finish installing"));
    EXPECT_EQ(Installation::describe(GetParam().error), GetParam().text);
}

using Kind = InstallationError::Kind;

// Each text follows from what the error carries. The file error gives its operation, path and
// code, so "copy", "/opt/Veltrin.app" and ENOSPC become “Couldn’t copy “/opt/Veltrin.app”: No
// space left on device.” An unforeseen standard exception adds its what() text, while the thrown 7
// has none and gets the general sentence alone. The preview error is built without a path, and its
// message names none.
INSTANTIATE_TEST_SUITE_P(Installation, FailureTexts,
    ::testing::Values(
        FailureCase { "foreignBundle",
            std::make_exception_ptr(InstallationError(Kind::foreignBundle, QStringLiteral("/media/Veltrin.app"))),
            QStringLiteral("Couldn’t install “/media/Veltrin.app”: it is not a release or preview build of Veltrin.") },
        FailureCase { "unnamedBundle",
            std::make_exception_ptr(InstallationError(Kind::unnamedBundle, QStringLiteral("/media/Veltrin.app"))),
            QStringLiteral("Couldn’t install “/media/Veltrin.app”: it names no single file to install it under.") },
        FailureCase { "occupied",
            std::make_exception_ptr(InstallationError(Kind::occupied, QStringLiteral("/opt/Veltrin.app"))),
            QStringLiteral("Couldn’t install into “/opt/Veltrin.app”: another item of that name is already there.") },
        FailureCase { "systemInstall",
            std::make_exception_ptr(InstallationError(Kind::systemInstall, QStringLiteral("/opt/Veltrin.app"))),
            QStringLiteral("Couldn’t install into “/opt/Veltrin.app”: the system’s package manager installed Veltrin "
                           "there, and only it may change that copy. Update or remove the veltrin package, then open "
                           "the installer again.") },
        FailureCase { "previewRunning", std::make_exception_ptr(InstallationError(Kind::previewRunning)),
            QStringLiteral("Quit the preview app and open the installer again.") },
        FailureCase { "fileSystem",
            std::make_exception_ptr(
                platform::FileError(QStringLiteral("copy"), QStringLiteral("/opt/Veltrin.app"), ENOSPC)),
            QStringLiteral("Couldn’t copy “/opt/Veltrin.app”: No space left on device.") },
        FailureCase { "cancelledWait", std::make_exception_ptr(platform::CancellationError()),
            QStringLiteral("Installing stopped: the wait for the preview app to quit was cancelled.") },
        FailureCase { "unexpected", std::make_exception_ptr(std::bad_alloc()),
            QStringLiteral("Installing stopped on an unexpected error: std::bad_alloc.") },
        FailureCase { "notAnException", std::make_exception_ptr(7),
            QStringLiteral("Installing stopped on an unexpected error.") }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace veltrin
