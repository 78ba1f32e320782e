#pragma once
// Installed applications as a test says: a map from desktop-file id to the
// application, and a count of the lookups (thread-safe).

#include "platform/desktop/DesktopEntries.hpp"

#include <QHash>

#include <atomic>
#include <mutex>

namespace veltrin::testing {

class FakeDesktopEntries final : public platform::DesktopEntries {
public:
    void install(const QString& id, platform::DesktopApplication application)
    {
        const std::scoped_lock lock(m_mutex);
        m_applications.insert(id, std::move(application));
    }
    [[nodiscard]] std::optional<platform::DesktopApplication> application(const QString& id) const override
    {
        ++lookups;
        const std::scoped_lock lock(m_mutex);
        const auto it = m_applications.find(id);
        return it == m_applications.end() ? std::nullopt : std::optional(*it);
    }

    mutable std::atomic<int> lookups = 0;

private:
    mutable std::mutex m_mutex;
    QHash<QString, platform::DesktopApplication> m_applications;
};

} // namespace veltrin::testing
