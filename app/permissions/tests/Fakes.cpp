/*
 * Backs the permission tests with a lock-guarded desktop and a telemetry queue whose files can be
 * read back. Constructing a FakeDesktop makes it both the shared permission system and the shared
 * window system. Recorded answers are gathered from all files of the telemetry folder, which keeps
 * the rows of earlier tests, so each Answers remembers how many it found and reports those after
 * them. The guide's time moves through nextCheck, one interval per call.
 */
#include "app/permissions/tests/Fakes.hpp"

#include "app/permissions/Trust.hpp"
#include "core/AppEnvironment.hpp"
#include "core/TelemetryQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/UseTelemetryQueue.hpp"

#include <QDir>
#include <QFile>

namespace veltrin::testing {

namespace {

// One home and one telemetry queue behind Telemetry for the whole run: the
// guide records through the entry points, and the outbox reads its
// environment once.
class Home final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_home = std::make_unique<TemporaryHome>();
        m_telemetry = std::make_unique<TelemetryQueue>([this] {
            Outbox::Environment env;
            env.folder = folder();
            env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
            env.locale = [] { return QStringLiteral("en_US"); };
            env.timeZone = [] { return QStringLiteral("UTC"); };
            env.defaults = &platform::Defaults::standard();
            env.keychain = &m_keychain;
            env.deviceService = QStringLiteral("app.veltrin.device");
            env.clock = &platform::WallClock::shared();
            return env;
        });
        m_installed = std::make_unique<UseTelemetryQueue>(*m_telemetry);
    }
    void TearDown() override
    {
        // The order is the reverse of SetUp: m_installed was given a reference to the queue and
        // goes before it, and the home goes last.
        m_installed.reset();
        m_telemetry.reset();
        m_home.reset();
    }

    [[nodiscard]] static QString folder() { return AppEnvironment::supportDirectory() + QStringLiteral("/telemetry"); }
    [[nodiscard]] TelemetryQueue& telemetry() { return *m_telemetry; }

private:
    std::unique_ptr<TemporaryHome> m_home;
    platform::MemoryKeychain m_keychain;
    std::unique_ptr<TelemetryQueue> m_telemetry;
    std::unique_ptr<UseTelemetryQueue> m_installed;
};

// Static initialization registers it ahead of RUN_ALL_TESTS. GoogleTest owns and deletes the
// object; this pointer just borrows it. The leading :: is needed because plain testing would mean
// veltrin::testing here.
Home* const home = static_cast<Home*>(::testing::AddGlobalTestEnvironment(new Home));

QList<QByteArray> allAnswers()
{
    // The empty job goes through the queue first, so that rows recorded before this call are in
    // the files when they are read.
    home->telemetry().sync([](Outbox&) {});
    QList<QByteArray> rows;
    const QDir folder(Home::folder());
    // Files are read in name order, and Answers cuts the list by position, so a new row has to
    // come after the older ones in that order.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.contains("\"permission_answered\""))
                rows.append(line);
    }
    return rows;
}

} // namespace

FakeDesktop::FakeDesktop()
{
    // Clearing in the destructor does not bring back an earlier instance, so two of these must not
    // overlap in one test.
    platform::PermissionSystem::setShared(this);
    platform::WindowSystem::setShared(this);
}

FakeDesktop::~FakeDesktop()
{
    platform::PermissionSystem::setShared(nullptr);
    platform::WindowSystem::setShared(nullptr);
}

bool FakeDesktop::isGranted(Permission permission)
{
    std::lock_guard lock(m_mutex);
    return m_granted.contains(permission);
}

QString FakeDesktop::desktopRefusal(Permission permission)
{
    std::lock_guard lock(m_mutex);
    const auto refusal = m_refusals.find(permission);
    // A grant hides the refusal without erasing it, so withdrawing the grant brings the text back.
    // The condition also keeps the end iterator from being dereferenced.
    return refusal == m_refusals.end() || m_granted.contains(permission) ? QString() : refusal->second;
}

void FakeDesktop::refuse(Permission permission, const QString& why)
{
    std::lock_guard lock(m_mutex);
    m_refusals[permission] = why;
}

void FakeDesktop::open(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_opened.append(url.toString());
}

bool FakeDesktop::openSettings(Permission permission)
{
    std::lock_guard lock(m_mutex);
    m_opened.append(QStringLiteral("settings:") + permission::rawValue(permission));
    return true;
}

std::optional<platform::WindowList> FakeDesktop::windows()
{
    std::lock_guard lock(m_mutex);
    return m_windows;
}

void FakeDesktop::grant(Permission permission, bool granted)
{
    std::lock_guard lock(m_mutex);
    if (granted)
        m_granted.insert(permission);
    else
        m_granted.erase(permission);
}

QStringList FakeDesktop::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void FakeDesktop::setWindows(std::optional<platform::WindowList> list)
{
    std::lock_guard lock(m_mutex);
    m_windows = std::move(list);
}

platform::WindowList settingsInFront(QRect frame)
{
    // The list runs from front to back and ends with the active window's id; here both name the
    // settings window, 1, and in settingsBehind both name window 2 of process 42.
    return { { { 1, FakeDesktop::settingsPid, frame, true }, { 2, 42, QRect(0, 0, 400, 400), true } }, 1 };
}

platform::WindowList settingsBehind()
{
    return {
        { { 2, 42, QRect(0, 0, 400, 400), true }, { 1, FakeDesktop::settingsPid, QRect(100, 50, 900, 700), true } }, 2
    };
}

void nextCheck(FakeClock& clock, const Trust& trust)
{
    // ASSERT_TRUE leaves this function alone, so a caller's loop carries on after a failed wait.
    ASSERT_TRUE(waitUntil([&clock] { return clock.sleepers() == 1; }));
    clock.advance(Trust::checkInterval);
    ASSERT_TRUE(waitUntil([&clock, &trust] { return clock.sleepers() == 1 || !trust.isRunning(); }));
}

Answers::Answers()
    : m_before(int(allAnswers().size()))
{
}

QList<QByteArray> Answers::recorded() const
{
    return allAnswers().mid(m_before);
}

} // namespace veltrin::testing
