/*
 * Sorts the focused accessibility element by how likely it is to take pasted text, asking in a
 * fixed order where the first match decides.
 */
#include "dictation/AX.hpp"

namespace veltrin::AX {

const QStringList fields {
    QStringLiteral("entry"),
    QStringLiteral("text"),
    QStringLiteral("password text"),
    QStringLiteral("paragraph"),
    QStringLiteral("document text"),
    QStringLiteral("terminal"),
    QStringLiteral("combo box"),
};

bool secureInput(platform::Accessibility& accessibility)
{
    const auto element = accessibility.focused();
    return element && accessibility.secure(*element);
}

Target judge(platform::Accessibility& accessibility)
{
    const auto element = accessibility.focused();
    if (!element)
        return Target::missing;
    // Must precede the two checks below: "password text" is itself in the role list, so a password
    // field could otherwise pass as a text target.
    if (accessibility.secure(*element))
        return Target::unrecognised;
    if (accessibility.settable(*element))
        return Target::confirmed;
    if (fields.contains(accessibility.role(*element)))
        return Target::textRole;
    return Target::unrecognised;
}

} // namespace veltrin::AX
