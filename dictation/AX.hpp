#pragma once
// What the paste asks of the accessibility tree about the element that will
// receive it.

#include "platform/accessibility/Accessibility.hpp"

#include <QStringList>

namespace veltrin::AX {

// How sure the paste is that the focused element takes text.
enum class Target {
    confirmed, // its text can be set
    textRole, // a text role whose text cannot be set (or says so)
    missing, // no focused element
    unrecognised, // anything else, and every password field (secure input)
};

// The roles that accept pasted text: single-line fields, text areas and
// terminals, combo boxes.
extern const QStringList fields;

// Whether the focused element is a password field: the desktop's secure input.
[[nodiscard]] bool secureInput(platform::Accessibility& accessibility);
[[nodiscard]] Target judge(platform::Accessibility& accessibility);

} // namespace veltrin::AX
