#pragma once
// A desktop and a window manager the tests control, installed as the shared
// ones for a fixture's lifetime, and the telemetry rows recorded meanwhile.

#include "app/permissions/Permission.hpp"
#include "app/permissions/Trust.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "tests/support/FakeClock.hpp"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace veltrin::testing {

class FakeDesktop final : public platform::PermissionSystem, public platform::WindowSystem {
public:
    FakeDesktop();
    ~FakeDesktop() override;

    bool isGranted(Permission permission) override;
    QString desktopRefusal(Permission permission) override;
    void open(const QUrl& url) override;
    // Recorded among opened() as "settings:" and the permission's raw value.
    bool openSettings(Permission permission) override;
    bool isSettingsApplication(qint64 pid) override { return pid == settingsPid; }
    void activateApplication() override { ++activations; }
    std::optional<platform::WindowList> windows() override;
    bool hasExtension(const QByteArray&) override { return true; }

    void grant(Permission permission, bool granted);
    // Read as a refusal only the desktop lifts while `permission` is not granted.
    void refuse(Permission permission, const QString& why);
    [[nodiscard]] QStringList opened() const;
    void setWindows(std::optional<platform::WindowList> list);

    static constexpr qint64 settingsPid = 500;
    std::atomic<int> activations = 0;

private:
    mutable std::mutex m_mutex;
    std::set<Permission> m_granted;
    std::map<Permission, QString> m_refusals;
    QStringList m_opened;
    std::optional<platform::WindowList> m_windows;
};

// The settings application's window in front, taller than 300.
platform::WindowList settingsInFront(QRect frame = QRect(100, 50, 900, 700));
// Another application's window in front of the settings window.
platform::WindowList settingsBehind();

// Lets the trust guide run its next check: waits until it sleeps, moves the
// clock by one interval and waits until it sleeps again or has ended.
void nextCheck(FakeClock& clock, const Trust& trust);

// The "permission_answered" rows recorded since the fixture began, compact JSON.
class Answers {
public:
    Answers();
    [[nodiscard]] QList<QByteArray> recorded() const;

private:
    int m_before;
};

} // namespace veltrin::testing
