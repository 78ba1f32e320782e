/*
 * Checks ProcRunningApplications against live child processes rather than a fake process list.
 * start() builds a bundle folder in a temporary directory, puts a copy of sleep in it and launches
 * the copy, so a process can be linked to a bundle only through the path of its program. Each test
 * then looks a bundle up by identifier and passes the records it gets to isTerminated() and
 * terminate(). TearDown() kills whatever start() launched, before the members, and with them the
 * folder, are destroyed.
 */
#include "platform/system/ProcRunningApplications.hpp"
#include "tests/support/FixtureFiles.hpp"

#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace veltrin::platform {
namespace {

using veltrin::testing::waitUntil;

// Real processes: copies of sleep(1) run from inside fixture bundles. The
// processes of every user's program are listed, so each run names its bundles
// apart from those of another run of these tests at the same time.
class RunningApplicationsTest : public ::testing::Test {
protected:
    // "app.veltrin.preview.<name>-<this run>"
    QString identifier(const char* name) const
    {
        // Id128 gives 32 hexadecimal digits without braces or dashes, so the identifier holds only
        // letters, digits, dots and one dash.
        return QStringLiteral("app.veltrin.preview.") + QLatin1StringView(name) + QLatin1Char('-') + m_run;
    }

    // Starts sleep from <bundle>/Contents/bin inside a bundle with `identifier`.
    QProcess& start(const QString& bundleName, const QString& identifier)
    {
        const QString bundle = m_dir.path() + QLatin1Char('/') + bundleName;
        testing::writeInfo(bundle, { { QStringLiteral("CFBundleIdentifier"), identifier } });
        const QString program = bundle + QStringLiteral("/Contents/bin/sleeper");
        QDir().mkpath(bundle + QStringLiteral("/Contents/bin"));
        // QFile::copy() neither creates folders nor overwrites a file, hence the mkpath() before
        // it and this test for a second start from the same bundle.
        if (!QFile::exists(program))
            QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto process = std::make_unique<QProcess>();
        // Ten minutes outlast the test, so a process that ends early was ended by a signal.
        process->start(program, { QStringLiteral("600") });
        // processId() is meaningful only once the process has started, and the tests compare it
        // with the pid found.
        if (!process->waitForStarted())
            throw std::runtime_error("the fixture process did not start");
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    void TearDown() override
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    const QString m_run = QUuid::createUuid().toString(QUuid::Id128);
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    ProcRunningApplications m_applications;
};

TEST_F(RunningApplicationsTest, findsOnlyTheProcessesOfTheBundleIdentifier)
{
    QProcess& preview = start(QStringLiteral("Preview.app"), identifier("test"));
    start(QStringLiteral("Other.app"), identifier("other"));
    // A bundle nested in another folder ending in .app: the process must count for the inner
    // identifier.
    start(QStringLiteral("Carrier.app/Contents/Helpers/Inner.app"), identifier("inner"));

    const auto found = m_applications.withBundleIdentifier(identifier("test"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].pid, preview.processId());
    EXPECT_FALSE(m_applications.isTerminated(found[0]));
    EXPECT_EQ(m_applications.withBundleIdentifier(identifier("inner")).size(), 1);
    // This is a prefix of all three identifiers in use, so a lookup by prefix would find three
    // processes here instead of none.
    EXPECT_TRUE(m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview")).isEmpty());
    EXPECT_TRUE(m_applications.withBundleIdentifier(QString()).isEmpty());
}

TEST_F(RunningApplicationsTest, terminateAsksPolitelyAndTheProcessIsThenGone)
{
    QProcess& preview = start(QStringLiteral("Preview.app"), identifier("test"));
    const auto found = m_applications.withBundleIdentifier(identifier("test"));
    ASSERT_EQ(found.size(), 1);
    m_applications.terminate(found[0]);
    ASSERT_TRUE(waitUntil([&] { return m_applications.isTerminated(found[0]); }));
    // QProcess learns of the exit through its own notifications, so its state can lag behind
    // isTerminated() and is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return preview.state() == QProcess::NotRunning; }));
    EXPECT_EQ(preview.exitStatus(), QProcess::CrashExit); // killed by the signal
    EXPECT_TRUE(m_applications.withBundleIdentifier(identifier("test")).isEmpty());
}

TEST_F(RunningApplicationsTest, aProcessIdOfAnotherStartIsNeitherSignalledNorRunning)
{
    QProcess& preview = start(QStringLiteral("Preview.app"), identifier("test"));
    const auto found = m_applications.withBundleIdentifier(identifier("test"));
    ASSERT_EQ(found.size(), 1);
    // The same pid with another start time stands for a pid the system has given to a later
    // process: for pid 4000 started at 1000, the record says 4000 and 1001.
    const RunningApplication reused { found[0].pid, found[0].startTime + 1 };
    EXPECT_TRUE(m_applications.isTerminated(reused));
    m_applications.terminate(reused);
    // False means still running after 200 ms, time enough for a wrongly sent signal to have ended
    // sleep.
    EXPECT_FALSE(preview.waitForFinished(200));
    EXPECT_FALSE(m_applications.isTerminated(found[0]));
}

} // namespace
} // namespace veltrin::platform
