#include "platform/system/ProcRunningApplications.hpp"
#include "platform/system/tests/SystemTesting.hpp"

#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace veltrin::platform {
namespace {

using veltrin::testing::waitUntil;

// Real processes: copies of sleep(1) run from inside fixture bundles.
class RunningApplicationsTest : public ::testing::Test {
protected:
    // Starts sleep from <bundle>/Contents/bin inside a bundle with `identifier`.
    QProcess& start(const QString& bundleName, const QString& identifier)
    {
        const QString bundle = m_dir.path() + QLatin1Char('/') + bundleName;
        testing::writeBundle(bundle, identifier);
        const QString program = bundle + QStringLiteral("/Contents/bin/sleeper");
        QDir().mkpath(bundle + QStringLiteral("/Contents/bin"));
        if (!QFile::exists(program))
            QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto process = std::make_unique<QProcess>();
        process->start(program, { QStringLiteral("600") });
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

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    ProcRunningApplications m_applications;
};

TEST_F(RunningApplicationsTest, findsOnlyTheProcessesOfTheBundleIdentifier)
{
    QProcess& preview = start(QStringLiteral("Preview.app"), QStringLiteral("app.veltrin.preview.test"));
    start(QStringLiteral("Other.app"), QStringLiteral("app.veltrin.preview.other"));
    start(QStringLiteral("Carrier.app/Contents/Helpers/Inner.app"), QStringLiteral("app.veltrin.preview.inner"));

    const auto found = m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.test"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].pid, preview.processId());
    EXPECT_FALSE(m_applications.isTerminated(found[0]));
    EXPECT_EQ(m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.inner")).size(), 1);
    EXPECT_TRUE(m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview")).isEmpty());
    EXPECT_TRUE(m_applications.withBundleIdentifier(QString()).isEmpty());
}

TEST_F(RunningApplicationsTest, terminateAsksPolitelyAndTheProcessIsThenGone)
{
    QProcess& preview = start(QStringLiteral("Preview.app"), QStringLiteral("app.veltrin.preview.test"));
    const auto found = m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.test"));
    ASSERT_EQ(found.size(), 1);
    m_applications.terminate(found[0]);
    ASSERT_TRUE(waitUntil([&] { return m_applications.isTerminated(found[0]); }));
    ASSERT_TRUE(waitUntil([&] { return preview.state() == QProcess::NotRunning; }));
    EXPECT_EQ(preview.exitStatus(), QProcess::CrashExit); // killed by the signal
    EXPECT_TRUE(m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.test")).isEmpty());
}

TEST_F(RunningApplicationsTest, aProcessIdOfAnotherStartIsNeitherSignalledNorRunning)
{
    QProcess& preview = start(QStringLiteral("Preview.app"), QStringLiteral("app.veltrin.preview.test"));
    const auto found = m_applications.withBundleIdentifier(QStringLiteral("app.veltrin.preview.test"));
    ASSERT_EQ(found.size(), 1);
    const RunningApplication reused { found[0].pid, found[0].startTime + 1 };
    EXPECT_TRUE(m_applications.isTerminated(reused));
    m_applications.terminate(reused);
    EXPECT_FALSE(preview.waitForFinished(200));
    EXPECT_FALSE(m_applications.isTerminated(found[0]));
}

} // namespace
} // namespace veltrin::platform
