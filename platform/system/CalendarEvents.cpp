/*
 * Turns clock, time zone and activation events into three signals. The timer is armed for the next
 * local midnight, and each time it fires it is armed again and the stored date is compared with
 * the new one. Zone changes come from the file watcher and from D-Bus; both end in followZone(),
 * which reloads the C library's zone before it arms the timer, because midnight is computed in
 * that zone.
 */
#include "platform/system/CalendarEvents.hpp"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace veltrin::platform {

namespace {

// The next local midnight after now, in seconds since the epoch, in the zone
// the C library holds.
time_t nextMidnight()
{
    const time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    // mktime() carries an overflowing day into the next month: 31 January becomes day 32, which is
    // 1 February.
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Leaves it to mktime() whether summer time holds at that midnight; today's value could be an
    // hour off on the night of a change.
    local.tm_isdst = -1;
    return mktime(&local);
}

QDate localDate()
{
    const time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 100 and 0 give January 2000.
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace

CalendarEvents::CalendarEvents(QObject* parent)
    : QObject(parent)
{
}

LinuxCalendarEvents::LinuxCalendarEvents(QString localtime, QObject* parent)
    : CalendarEvents(parent)
    , m_localtime(std::move(localtime))
    , m_watcher(std::make_unique<QFileSystemWatcher>())
{
    // localtime_r() need not load the zone itself, so this comes before the first arm().
    tzset();
    m_zone = zoneIdentity();
    m_timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    // Without a timer the zone and activation signals still work.
    if (m_timer >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_timer, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &LinuxCalendarEvents::timerFired);
        arm();
    }

    // The file is replaced, not written: watch its folder, and the file for an edit in place.
    m_watcher->addPath(QFileInfo(m_localtime).absolutePath());
    if (QFileInfo::exists(m_localtime))
        m_watcher->addPath(m_localtime);
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &LinuxCalendarEvents::zoneMayHaveChanged);
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &LinuxCalendarEvents::zoneMayHaveChanged);

    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.timedate1"),
        QStringLiteral("/org/freedesktop/timedate1"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(timedatedChanged(QString, QVariantMap, QStringList)));

    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                Q_EMIT activated();
        });
    }
}

LinuxCalendarEvents::~LinuxCalendarEvents()
{
    // The notifier must stop watching before its descriptor is closed.
    m_notifier.reset();
    if (m_timer >= 0)
        close(m_timer);
}

void LinuxCalendarEvents::arm()
{
    m_day = localDate();
    itimerspec spec {};
    spec.it_value.tv_sec = nextMidnight();
    timerfd_settime(m_timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void LinuxCalendarEvents::timerFired()
{
    quint64 expirations = 0;
    const ssize_t got = read(m_timer, &expirations, sizeof expirations);
    // Nothing was pending. A clock that was set makes the read fail with ECANCELED instead, which
    // has to go on to arm() below.
    if (got < 0 && errno == EAGAIN)
        return;
    // Expired, or cancelled because the clock was set: either way the day
    // counts as changed only when the local date moved.
    const QDate before = m_day;
    arm();
    if (m_day != before)
        Q_EMIT dayChanged();
}

QByteArray LinuxCalendarEvents::zoneIdentity() const
{
    QFile file(m_localtime);
    // The link target tells apart two zones with equal contents, and the hash notices an edit
    // under the same target. A missing file gives an empty identity.
    QByteArray identity = QFileInfo(m_localtime).symLinkTarget().toUtf8();
    if (file.open(QIODevice::ReadOnly))
        identity += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    return identity;
}

void LinuxCalendarEvents::zoneMayHaveChanged()
{
    // The watcher drops a file that was removed or replaced, so the new one is added again.
    if (QFileInfo::exists(m_localtime) && !m_watcher->files().contains(m_localtime))
        m_watcher->addPath(m_localtime);
    const QByteArray zone = zoneIdentity();
    // The folder also reports changes to its other files; these end here.
    if (zone == m_zone)
        return;
    m_zone = zone;
    followZone();
}

void LinuxCalendarEvents::timedatedChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated)
{
    const QString key = QStringLiteral("Timezone");
    if (!changed.contains(key) && !invalidated.contains(key))
        return;
    // Stored so that a file notification arriving afterwards for the same change finds nothing
    // new.
    m_zone = zoneIdentity();
    followZone();
}

void LinuxCalendarEvents::followZone()
{
    tzset();
    // This also renews m_day, so a date that moves with the zone is announced by zoneChanged()
    // alone.
    if (m_timer >= 0)
        arm();
    Q_EMIT zoneChanged();
}

} // namespace veltrin::platform
