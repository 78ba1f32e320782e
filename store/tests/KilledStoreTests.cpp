// The store in a process that is killed (SIGKILL) at random moments while it
// keeps takes, and at every sync of its very first open: what it
// acknowledged is there, the file is whole and readable, and nothing of the
// killed keeps stays once the store has opened again.

#include "store/Dataset.hpp"

#include "platform/system/FileSystem.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

namespace veltrin {
namespace {

using testing::isWholeWave;
using testing::ReadOnlyFile;

QString child()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/store_child");
}

// The lines the child wrote before it died.
QStringList linesOf(QProcess& process)
{
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Waits until the child has written `count` lines, leaving them to be read.
bool waitForLines(QProcess& process, qsizetype count)
{
    while (process.peek(process.bytesAvailable()).count('\n') < count) {
        if (!process.waitForReadyRead(60000))
            return false;
    }
    return true;
}

class KilledStore : public ::testing::Test {
protected:
    [[nodiscard]] QString support() const { return home.path() + QStringLiteral("/support"); }
    [[nodiscard]] QString file() const { return support() + QStringLiteral("/dataset.store"); }
    [[nodiscard]] QString samples() const { return support() + QStringLiteral("/samples"); }

    testing::TemporaryHome home;
};

TEST_F(KilledStore, FiftyKillsWhileKeepingLoseNoAcknowledgedTakeAndLeaveNoLeftovers)
{
    const QString movies = home.path() + QStringLiteral("/movies");
    ASSERT_TRUE(QDir().mkpath(movies));
    const unsigned seed = std::random_device {}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    QStringList acknowledged;
    qsizetype awaited = 0;
    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE(::testing::Message() << "kill " << kill);
        QProcess keeper;
        keeper.start(child(), { QStringLiteral("keep"), support(), movies });
        ASSERT_TRUE(keeper.waitForStarted());
        // A random moment: after 0 to 4 acknowledged takes, somewhere in the
        // keeps that follow (or, after none, in the first one or before it).
        const int takes = std::uniform_int_distribution<int>(0, 4)(random);
        ASSERT_TRUE(waitForLines(keeper, 1 + takes));
        awaited += takes;
        QThread::usleep(std::uniform_int_distribution<unsigned>(0, 40000)(random));
        keeper.kill();
        ASSERT_TRUE(keeper.waitForFinished());
        QStringList lines = linesOf(keeper);
        ASSERT_EQ(lines.value(0), QStringLiteral("open"));
        acknowledged += lines.mid(1);

        // Every folder is an hour old now: those of the killed keeps are due.
        if (QFileInfo::exists(samples()))
            testing::makeOlder(samples(), 2 * 60 * 60);
        Dataset store(support());
        ASSERT_TRUE(store.container());
        const ReadOnlyFile reader(file());
        ASSERT_EQ(
            reader.rows(QStringLiteral("PRAGMA integrity_check")), (QList<QVariantList> { { QStringLiteral("ok") } }));
        QHash<QString, QString> folders; // identifier → folder
        for (const QVariantList& row : reader.rows(QStringLiteral("SELECT ZIDENTIFIER, ZFOLDER FROM ZSAMPLE")))
            folders.insert(row.at(0).toString(), row.at(1).toString());
        for (const QString& identifier : std::as_const(acknowledged)) {
            ASSERT_TRUE(folders.contains(identifier)) << identifier.toStdString();
            EXPECT_TRUE(
                isWholeWave(samples() + QLatin1Char('/') + folders.value(identifier) + QStringLiteral("/audio.wav")))
                << folders.value(identifier).toStdString();
        }
        const QStringList named = folders.values();
        for (const QString& folder :
            QDir(samples()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            EXPECT_TRUE(named.contains(folder)) << folder.toStdString() << " is named by no take";
            EXPECT_FALSE(QFileInfo::exists(samples() + QLatin1Char('/') + folder + QStringLiteral("/keeping.partial")))
                << folder.toStdString() << " is still marked as being kept";
        }
    }
    EXPECT_GE(acknowledged.size(), awaited);
}

// The first open is killed at each sync it makes in turn, and once more after
// it ended: the file is then absent or a store in WAL mode with its tables,
// which a read-only reader (the insights) opens, and never a rollback journal
// it would have to undo. The next open finds the store whole and empty.
TEST_F(KilledStore, AFirstOpenKilledAtAnyStepLeavesAFileAReadOnlyReaderOpens)
{
    bool opened = false;
    for (int sync = 1; !opened; ++sync) {
        ASSERT_LT(sync, 100);
        SCOPED_TRACE(::testing::Message() << "killed at sync " << sync);
        QDir(support()).removeRecursively();
        QProcess opener;
        opener.start(child(), { QStringLiteral("open"), support(), QString::number(sync) });
        ASSERT_TRUE(opener.waitForStarted());
        ASSERT_TRUE(opener.waitForFinished());
        ASSERT_EQ(opener.exitStatus(), QProcess::CrashExit);
        const QStringList lines = linesOf(opener);
        opened = lines.contains(QStringLiteral("opened"));

        EXPECT_FALSE(QFile::exists(file() + QStringLiteral("-journal")));
        if (opened || QFile::exists(file())) {
            const ReadOnlyFile reader(file());
            EXPECT_EQ(reader.rows(QStringLiteral("PRAGMA journal_mode")),
                (QList<QVariantList> { { QStringLiteral("wal") } }));
            EXPECT_EQ(reader.rows(QStringLiteral("SELECT count(*) FROM ZSAMPLE")), (QList<QVariantList> { { 0 } }));
        }
        Dataset store(support());
        ASSERT_TRUE(store.container());
        EXPECT_TRUE(store.page(std::nullopt).isEmpty());
    }
}

} // namespace
} // namespace veltrin
