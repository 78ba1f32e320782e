/*
 * Supplies empty default answers for accessibility queries and decides which instance serves the
 * process. Callers reach it through shared(), which prefers an installed replacement over the
 * built-in AT-SPI one. Separately, each thread carries a flag that Background objects raise for
 * their scope and inBackground() reads.
 */
#include "platform/accessibility/Accessibility.hpp"

#include "platform/accessibility/AtspiAccessibility.hpp"

#include <atomic>

namespace veltrin::platform {

namespace {

std::atomic<Accessibility*> replacement { nullptr };
thread_local bool background = false;

} // namespace

Accessibility::~Accessibility() = default;

std::optional<AccessibleElement> Accessibility::application(qint64)
{
    return std::nullopt;
}

QString Accessibility::name(const Element&)
{
    return {};
}

QString Accessibility::description(const Element&)
{
    return {};
}

AccessibleStates Accessibility::states(const Element&)
{
    return {};
}

std::optional<QRect> Accessibility::extents(const Element&)
{
    return std::nullopt;
}

// Saving the old value lets scopes nest: an inner one restores true, the outermost false. Destroy
// it on the thread that created it, since the flag is thread-local.
Accessibility::Background::Background()
    : m_outer(background)
{
    background = true;
}

Accessibility::Background::~Background()
{
    background = m_outer;
}

bool Accessibility::inBackground()
{
    return background;
}

Accessibility& Accessibility::shared()
{
    if (auto* accessibility = replacement.load())
        return *accessibility;
    // Built on the first call that finds no replacement.
    static AtspiAccessibility atspi;
    return atspi;
}

// Takes no ownership: the object must outlive every use through shared(). Null brings back the
// built-in instance.
void Accessibility::setShared(Accessibility* accessibility)
{
    replacement.store(accessibility);
}

} // namespace veltrin::platform
