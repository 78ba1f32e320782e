/*
 * Answers for a permission from two sources: constant tables for its raw value and texts, and the
 * PermissionSystem for its state. request() first rules out a refusal that only the desktop can
 * lift, then either starts the Trust guide or opens the settings. It answers with the state at
 * that moment and does not wait for the user's choice.
 */
#include "app/permissions/Permission.hpp"

#include "app/permissions/Trust.hpp"
#include "platform/concurrency/Executor.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "schemas/StoredEnumeration.hpp"

namespace veltrin::permission {

namespace {

// Stored: the raw values are user-defaults keys and telemetry values, so they
// are never renamed.
constexpr StoredRawValues<Permission, 3> stored { { u"camera", u"microphone", u"accessibility" } };

struct Texts {
    const char16_t* title;
    const char16_t* subtitle;
    const char16_t* icon;
};

const Texts& texts(Permission permission)
{
    // Rows follow the order of the enumeration.
    static const Texts table[] = {
        { u"Camera", u"Reads your lips while you dictate.", u"video" },
        { u"Microphone", u"Hears you when you speak aloud.", u"mic" },
        { u"Accessibility", u"Types the words where your cursor is.", u"accessibility" },
    };
    // The enumeration's value is the row index and is not checked, so a new case needs its row
    // here, at the same position.
    return table[static_cast<int>(permission)];
}

} // namespace

QString rawValue(Permission permission)
{
    return stored.rawValue(permission);
}

std::optional<Permission> from(const QString& rawValue)
{
    return stored.from(rawValue);
}

QString title(Permission permission)
{
    return QString::fromUtf16(texts(permission).title);
}
QString subtitle(Permission permission)
{
    return QString::fromUtf16(texts(permission).subtitle);
}
QString icon(Permission permission)
{
    return QString::fromUtf16(texts(permission).icon);
}

bool isGranted(Permission permission)
{
    return platform::PermissionSystem::shared().isGranted(permission);
}

QString desktopRefusal(Permission permission)
{
    return platform::PermissionSystem::shared().desktopRefusal(permission);
}

bool isSettled(Permission permission)
{
    return isGranted(permission) || !desktopRefusal(permission).isEmpty();
}

// `trust` is held by reference across the suspensions and by the queued closure below, so it must
// outlive both.
QCoro::Task<bool> request(Permission permission, Trust& trust)
{
    platform::PermissionSystem& system = platform::PermissionSystem::shared();
    if (!system.desktopRefusal(permission).isEmpty())
        co_return system.isGranted(permission);
    if (permission == Permission::accessibility && !system.isGranted(permission)) {
        // Read before any hop: once resumed on the main queue, current() would no longer name the
        // executor to go back to.
        platform::Executor* here = platform::Executor::current();
        // Already on the main thread, the guide starts at once without a suspension.
        if (platform::MainQueue::isMain()) {
            trust.ask();
        } else if (here) {
            co_await platform::resumeOn(platform::MainQueue::shared());
            trust.ask();
            co_await platform::resumeOn(*here);
        } else {
            // A thread without an executor cannot be resumed on: the guide
            // starts on the main thread's next turn and this answers now.
            platform::MainQueue::async([&trust] { trust.ask(); });
        }
        co_return system.isGranted(permission);
    }
    (void)system.openSettings(permission);
    co_return system.isGranted(permission);
}

} // namespace veltrin::permission
