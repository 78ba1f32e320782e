/*
 * Mirrors an Appearance's dark flag for an owner and reports changes through a callback.
 */
#include "platform/ui/FollowedAppearance.hpp"

#include "platform/ui/Appearance.hpp"
#include "platform/ui/UiQml.hpp"

namespace veltrin::platform {

FollowedAppearance::FollowedAppearance(QObject& owner, Appearance* handed, std::function<void()> changed)
    : m_owner(owner)
    , m_changed(std::move(changed))
{
    if (handed) {
        follow(*handed);
        // Set directly, so the callback does not run during construction.
        m_dark = handed->isDark();
    }
}

void FollowedAppearance::begin()
{
    // A handed appearance wins, and a repeated call cannot connect twice.
    if (m_following)
        return;
    if (Appearance* appearance = qmlAppearance(m_owner)) {
        follow(*appearance);
        read(*appearance);
    }
}

void FollowedAppearance::follow(Appearance& appearance)
{
    m_following = true;
    // The owner is the connection's context, so its destruction disconnects the lambda, which uses
    // this object.
    QObject::connect(&appearance, &Appearance::darkChanged, &m_owner, [this, &appearance] { read(appearance); });
}

void FollowedAppearance::read(const Appearance& appearance)
{
    if (appearance.isDark() == m_dark)
        return;
    m_dark = appearance.isDark();
    m_changed();
}

} // namespace veltrin::platform
