// The main of every test executable: a Qt application object on the
// offscreen platform, so views and timers work without a display. It is a
// QApplication, as in the program: Qt's test helpers take the application
// object for one wherever widgets are linked.
//
// Skipped tests: after the run each one is listed with its reason, on a line
// "[  REASON  ] Suite.Test: why" (tests/support/skipped-tests.sh collects these
// for `make test`). When VELTRIN_TEST_SKIP_EXIT_CODE is set (CTest sets it, and
// takes that code for "skipped"), a run in which some tests were skipped and
// none failed ends with that code. A failure always ends the run with 1, so a
// skip never hides one.
//
// Temporary folders: the run gets a folder of its own in the temporary
// folder and points TMPDIR at it, so every folder a test makes there (and the
// support folder, fixed inside the first test's home at its first use, which
// later tests fill again) goes with the run, once the thread pool's jobs
// have ended.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gmock/gmock.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

std::string reasonOf(const ::testing::TestResult& result)
{
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.skipped())
            continue;
        if (!reason.empty())
            reason += ' ';
        reason += part.message();
    }
    for (char& c : reason) {
        if (c == '\n')
            c = ' ';
    }
    return reason.empty() ? std::string("(no reason given)") : reason;
}

void listSkipped(const ::testing::UnitTest& unit)
{
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            if (test.should_run() && test.result()->Skipped())
                std::printf(
                    "[  REASON  ] %s.%s: %s\n", test.test_suite_name(), test.name(), reasonOf(*test.result()).c_str());
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("tests");
    // A death test runs this program again in a child: the child keeps its
    // parent's folder, so paths do not grow a level per child (a socket's
    // path must stay within the kernel's 107 bytes).
    std::optional<QTemporaryDir> run;
    if (!qEnvironmentVariableIsSet("VELTRIN_TEST_RUN_FOLDER")) {
        run.emplace(QDir::temp().filePath(program + QStringLiteral("-XXXXXX")));
        if (run->isValid()) {
            qputenv("TMPDIR", QFile::encodeName(run->path()));
            qputenv("VELTRIN_TEST_RUN_FOLDER", QFile::encodeName(run->path()));
        }
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (unit.skipped_test_count() == 0)
        return result;
    listSkipped(unit);
    bool isSet = false;
    const int skipped = qEnvironmentVariableIntValue("VELTRIN_TEST_SKIP_EXIT_CODE", &isSet);
    return result == 0 && isSet ? skipped : result;
}
