/*
 * Recomputes key cap values on demand from height, pressed state and appearance; a change to any
 * of them emits the one signal that all the properties share.
 */
#include "ui/KeyCapMetrics.hpp"

#include "platform/ui/NamedColors.hpp"

#include <cmath>

namespace veltrin {

KeyCapMetrics::KeyCapMetrics(QObject* parent)
    : QObject(parent)
    , m_appearance(*this, nullptr, [this] { Q_EMIT changed(); })
{
}

// Follows the given appearance instead of the engine's.
KeyCapMetrics::KeyCapMetrics(platform::Appearance& appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(*this, &appearance, [this] { Q_EMIT changed(); })
{
}

void KeyCapMetrics::setHeight(double height)
{
    if (height == m_height)
        return;
    m_height = height;
    Q_EMIT changed();
}

void KeyCapMetrics::setDown(bool down)
{
    if (down == m_down)
        return;
    m_down = down;
    Q_EMIT changed();
}

QColor KeyCapMetrics::labelColor() const
{
    return platform::namedColor(platform::NamedColor::label, m_appearance.isDark());
}

double KeyCapMetrics::padding() const
{
    // The default height of 20 gives 5.56, which rounds to 6.
    return std::round(m_height / 3.6);
}

} // namespace veltrin
