// The day and zone changes of the running system: a zone whose midnight is a
// few seconds away, and a zone file replaced the way a system tool replaces it.

#include "platform/system/CalendarEvents.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace veltrin::platform {
namespace {

// A POSIX zone in which the local time now is 23:59:54: midnight comes soon,
// but not before a loaded machine has made the watcher that waits for it
// (with 3 s of lead, one run of the whole suite beside a build missed it).
QByteArray zoneJustBeforeMidnight()
{
    const time_t now = time(nullptr);
    const long ofDay = long(now % 86400);
    const long east = ((86394 - ofDay) % 86400 + 86400) % 86400;
    return QStringLiteral("TST-%1:%2:%3")
        .arg(east / 3600, 2, 10, QChar(u'0'))
        .arg(east / 60 % 60, 2, 10, QChar(u'0'))
        .arg(east % 60, 2, 10, QChar(u'0'))
        .toLatin1();
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

TEST(CalendarEvents, midnightInTheProcessZoneChangesTheDayOnce)
{
    QTemporaryDir folder;
    const testing::EnvironmentVariable zone("TZ", zoneJustBeforeMidnight());
    LinuxCalendarEvents events(folder.filePath(QStringLiteral("localtime")));
    QSignalSpy days(&events, &CalendarEvents::dayChanged);
    ASSERT_TRUE(testing::waitUntil([&] { return days.size() > 0; }, std::chrono::seconds(20)));
    testing::drainEvents();
    EXPECT_EQ(days.size(), 1);
    tzset();
}

TEST(CalendarEvents, aReplacedZoneFileChangesTheZoneOnce)
{
    QTemporaryDir folder;
    const QString localtime = folder.filePath(QStringLiteral("localtime"));
    writeFile(localtime, "TZif old");
    LinuxCalendarEvents events(localtime);
    QSignalSpy zones(&events, &CalendarEvents::zoneChanged);
    QSignalSpy days(&events, &CalendarEvents::dayChanged);

    writeFile(folder.filePath(QStringLiteral("localtime.new")), "TZif new");
    ASSERT_TRUE(QFile::rename(folder.filePath(QStringLiteral("localtime.new")), localtime + QStringLiteral(".tmp")));
    ASSERT_TRUE(QFile::remove(localtime));
    ASSERT_TRUE(QFile::rename(localtime + QStringLiteral(".tmp"), localtime));

    ASSERT_TRUE(testing::waitUntil([&] { return zones.size() > 0; }));
    testing::drainEvents();
    EXPECT_EQ(zones.size(), 1);
    EXPECT_EQ(days.size(), 0);
}

} // namespace
} // namespace veltrin::platform
