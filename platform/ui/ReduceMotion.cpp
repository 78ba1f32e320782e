/*
 * Recomputes one flag from the override and the desktop's setting whenever either changes, and
 * signals only when the result differs.
 */
#include "platform/ui/ReduceMotion.hpp"

#include "platform/ui/DesktopSettings.hpp"

namespace veltrin::platform {

ReduceMotion::ReduceMotion(QObject* parent)
    : QObject(parent)
    , m_desktop(DesktopSettings::shared())
    , m_observer(m_desktop.addObserver([this] { refresh(); }))
{
    refresh();
}

ReduceMotion::~ReduceMotion()
{
    // The observer captures `this`, so it must be gone before the object is.
    m_desktop.removeObserver(m_observer);
}

void ReduceMotion::setOverride(std::optional<bool> on)
{
    m_override = on;
    refresh();
}

void ReduceMotion::refresh()
{
    const bool on = m_override ? *m_override : !m_desktop.animationsEnabled().value_or(true);
    if (on == m_on)
        return;
    m_on = on;
    Q_EMIT changed();
}

} // namespace veltrin::platform
