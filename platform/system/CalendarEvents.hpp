#pragma once
// The moments the main window reads its statistics again: the local calendar
// day changed, the system time zone changed, the application became active.
//
// Contract
// - Main thread only; each signal is emitted on the main thread, once per
//   event. The base class is the seam: a test emits its signals itself.
// - LinuxCalendarEvents: the day change is a timerfd on CLOCK_REALTIME armed
//   for the next local midnight with TFD_TIMER_CANCEL_ON_SET, so a suspend
//   across midnight or a clock set forward counts (a clock change that leaves
//   the local date alone does not); the zone change is timedated's "Timezone"
//   on the system bus or a replaced `localtime` file, after which tzset()
//   makes the process follow the new zone; activation is the application's
//   state turning active. A missing system bus or timedated leaves the file.

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace veltrin::platform {

class CalendarEvents : public QObject {
    Q_OBJECT
public:
    explicit CalendarEvents(QObject* parent = nullptr);

Q_SIGNALS:
    void dayChanged();
    void zoneChanged();
    void activated();
};

class LinuxCalendarEvents final : public CalendarEvents {
    Q_OBJECT
public:
    // `localtime` is the zone file watched ("/etc/localtime" for the system).
    explicit LinuxCalendarEvents(QString localtime = QStringLiteral("/etc/localtime"), QObject* parent = nullptr);
    ~LinuxCalendarEvents() override;

private Q_SLOTS:
    void timedatedChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void arm();
    void timerFired();
    void zoneMayHaveChanged();
    void followZone();
    [[nodiscard]] QByteArray zoneIdentity() const;

    QString m_localtime;
    int m_timer = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QDate m_day; // the local date when last armed
    QByteArray m_zone; // the zone file's link target and contents when last read
};

} // namespace veltrin::platform
