#include "app/permissions/tests/Fakes.hpp"

#include "core/AppEnvironment.hpp"
#include "core/TelemetryQueue.hpp"
#include "app/permissions/Trust.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>

namespace veltrin::testing {

namespace {

// One home for the whole run: the application's telemetry queue reads its
// folder once.
class Home final : public ::testing::Environment {
public:
    void SetUp() override { m_home = std::make_unique<TemporaryHome>(); }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<TemporaryHome> m_home;
};

[[maybe_unused]] ::testing::Environment* const home = ::testing::AddGlobalTestEnvironment(new Home);

QList<QByteArray> allAnswers()
{
    TelemetryQueue::shared().sync([](Outbox&) {});
    QList<QByteArray> rows;
    const QDir folder(AppEnvironment::supportDirectory() + QStringLiteral("/telemetry"));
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

void FakeDesktop::open(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_opened.append(url.toString());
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
    return { { { 1, FakeDesktop::settingsPid, frame, true }, { 2, 42, QRect(0, 0, 400, 400), true } }, 1 };
}

platform::WindowList settingsBehind()
{
    return {
        { { 2, 42, QRect(0, 0, 400, 400), true }, { 1, FakeDesktop::settingsPid, QRect(100, 50, 900, 700), true } }, 2
    };
}

void nextCheck(FakeClock& clock)
{
    ASSERT_TRUE(waitUntil([&clock] { return clock.sleepers() == 1; }));
    clock.advance(Trust::checkInterval);
    ASSERT_TRUE(waitUntil([&clock] { return clock.sleepers() == 1 || !Trust::isRunning(); }));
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
