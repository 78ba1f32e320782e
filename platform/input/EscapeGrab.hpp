#pragma once
// The Escape grab: while it lives, a press of Escape with none of Shift, left
// Control, Alt or Super held never reaches the focused window; the key source
// swallows it and calls the grab's owner instead. Any other Escape press
// passes on to the focused window. The right Control key (the function
// modifier) is not looked at, so fn + Escape is swallowed too.
//
// A key source hands one out (KeySource::grabEscape); destroying it, on the
// main thread, releases the grab at once: when the destructor returns,
// another client can grab Escape, and the owner is never called again.

#include "platform/input/KeyEvent.hpp"

namespace veltrin::platform {

class EscapeGrab {
public:
    virtual ~EscapeGrab();

    // Whether an Escape press with these modifier flags held is swallowed.
    [[nodiscard]] static constexpr bool swallows(quint64 modifierFlags)
    {
        using namespace ModifierFlags;
        return (modifierFlags & (shift | control | option | command)) == 0;
    }

protected:
    EscapeGrab() = default;
};

} // namespace veltrin::platform
