/*
 * Resolves a named colour for light or dark through one switch, shared by the static color() and
 * the property getters. The getters keep no colour of their own: they compute from the current
 * state of m_appearance, whose callback emits changed() so that bindings read them again.
 */
#include "ui/Surface.hpp"

#include "platform/ui/NamedColors.hpp"

namespace veltrin {

Surface::Surface(QObject* parent)
    : QObject(parent)
    , m_appearance(*this, nullptr, [this] { Q_EMIT changed(); })
{
}

Surface::Surface(platform::Appearance& appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(*this, &appearance, [this] { Q_EMIT changed(); })
{
}

QColor Surface::dynamic(double white, double light, double darkAlpha, bool dark)
{
    // The level flips in dark: white 0 makes `fill` black at 0.02 in light but white at 0.06 in
    // dark.
    const float level = float(dark ? 1.0 - white : white);
    return QColor::fromRgbF(level, level, level, float(dark ? darkAlpha : light));
}

QColor Surface::color(Name name, bool dark)
{
    switch (name) {
    case Name::page:
        return platform::namedColor(platform::NamedColor::textBackground, dark);
    case Name::fill:
        return dynamic(0, 0.02, 0.06, dark);
    case Name::control:
        return dynamic(0, 0.08, 0.12, dark);
    case Name::tile:
        return dynamic(0, 0.04, 0.04, dark);
    case Name::track:
        return dynamic(0, 0.07, 0.10, dark);
    case Name::rim:
        return dynamic(0, 0.08, 0.06, dark);
    case Name::selection:
        return dynamic(0, 0.12, 0.15, dark);
    case Name::hover:
        return dynamic(0, 0.04, 0.06, dark);
    case Name::edge:
        return dynamic(1, 1.0, 0.1, dark);
    case Name::label:
        return platform::namedColor(platform::NamedColor::label, dark);
    }
    return {};
}

} // namespace veltrin
