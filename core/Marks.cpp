/*
 * Gives the explanatory text for a choice of points and reads the stored choice. A stored text
 * that matches none of the raw values is passed over and ends at defaultValue, like no text.
 */
#include "core/Marks.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin::marks {

std::optional<QString> detail(Marks marks)
{
    switch (marks) {
    case Marks::recognizer:
        return QStringLiteral("The five the crop is aligned by.");
    case Marks::mediaPipe:
        return QStringLiteral("The 468 of its face mesh.");
    case Marks::both:
        break;
    }
    return std::nullopt;
}

Marks stored(const platform::Defaults& defaults)
{
    if (const auto text = defaults.string(key)) {
        if (const auto known = rawValues.from(*text))
            return *known;
    }
    return defaultValue;
}

} // namespace veltrin::marks
