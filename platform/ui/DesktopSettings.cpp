/*
 * Keeps the observer list and picks which settings object is shared. The portal's object is built
 * only when shared() is called with no replacement set.
 */
#include "platform/ui/DesktopSettings.hpp"

#include "platform/ui/PortalDesktopSettings.hpp"

namespace veltrin::platform {
namespace {

// Not owned: whoever sets it must keep it alive while it is in use.
DesktopSettings* g_shared = nullptr;

DesktopSettings& portal()
{
    static PortalDesktopSettings settings; // made on first use, on the main thread
    return settings;
}

} // namespace

DesktopSettings::~DesktopSettings() = default;

DesktopSettings& DesktopSettings::shared()
{
    return g_shared ? *g_shared : portal();
}

int DesktopSettings::addObserver(std::function<void()> observer)
{
    // Ids start at 1 and are not reused after a removal.
    m_observers.emplace_back(++m_next, std::move(observer));
    return m_next;
}

void DesktopSettings::removeObserver(int id)
{
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void DesktopSettings::notify() const
{
    const auto observers = m_observers; // an observer may remove itself
    for (const auto& [id, observer] : observers)
        observer();
}

void DesktopSettings::setShared(DesktopSettings* settings)
{
    g_shared = settings;
}

} // namespace veltrin::platform
