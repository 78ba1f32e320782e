#pragma once
// The key source of an X11 desktop: XInput 2 raw key events of every master
// keyboard, selected on the root window of a connection of its own and read
// on a thread of its own, so nothing is ever grabbed or taken from the
// focused window while it watches.
//
// - Each event is stamped with ContinuousClock::shared().now() when it
//   arrives (the server's times run on another clock and wrap).
// - X11 has no flags-changed event: a key that carries a modifier in the
//   current keymap (XKB's modifier map) gives one when it goes down or up,
//   with the flags of the modifier keys the source sees held (seeded from the
//   keyboard's state when it starts). Which key gives which flag follows its
//   keysym: Shift_L/R shift, Control_L control, Control_R function, Alt_L/R
//   and Meta_L/R option, Super_L/R and Hyper_L/R command; Caps Lock, Num Lock
//   and the level shifts give none. A press of a key already down is a repeat.
// - The keymap (modifier keys, characters) is read again whenever it changes;
//   characters come from the current layout group at level 0.
// - The Escape grab is a passive grab of Escape on the root window in
//   synchronous keyboard mode, for no modifiers and for Control, each with
//   and without Caps Lock and Num Lock. Each grabbed press is answered at once
//   on the source's thread from the held modifier keys: swallowed (the
//   keyboard goes on, the press goes nowhere) or replayed to the focused
//   window. Until a swallowed Escape goes up the grab holds the whole
//   keyboard, as every X key grab does: keys typed meanwhile still reach the
//   source, not the focused window. grabEscape() and the grab's destructor
//   wait for the server's answer, so a refused grab is known when
//   grabEscape() returns and a released one is free for other clients when
//   its destructor returns.
// - With FocusLoss::releasesKeys, when the keyboard's focus leaves every X
//   window (the root hears FocusIn with detail None: in a Wayland session, a
//   native window took it), every key held goes up as at its release:
//   XWayland sends no release then. A focus that passes through None on its
//   way from one X window to another (as sway moves it) is no loss: the
//   keys go up only once the focus stayed off every X window for 250 ms and
//   the server still says no window has it.
// - Without a display, or when the display lacks XInput 2 or XKB (a Wayland
//   session without Xwayland), it logs that once (category "input") and
//   delivers nothing; grabEscape() then answers null.

#include "platform/input/KeySource.hpp"

#include <memory>

namespace veltrin::platform {

class XInputKeySource final : public KeySource {
    Q_OBJECT

public:
    // What the loss of the keyboard's focus by every X window means: nothing
    // (an X11 session), or that the keys held went up (XWayland in a Wayland
    // session, where a native window took the focus).
    enum class FocusLoss { ignored, releasesKeys };

    // Connects to the display that $DISPLAY names and starts watching.
    explicit XInputKeySource(QObject* parent = nullptr);
    explicit XInputKeySource(FocusLoss focusLoss, QObject* parent = nullptr);
    ~XInputKeySource() override;

    // Whether the source watches a display (false: it delivers nothing).
    [[nodiscard]] bool isWatching() const { return m_watcher != nullptr; }

    [[nodiscard]] std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) override;
    [[nodiscard]] QString name() const override { return QStringLiteral("X11"); }
    [[nodiscard]] QString failure() const override;

private:
    class Watcher;
    class Grab;

    const FocusLoss m_focusLoss;
    std::unique_ptr<Watcher> m_watcher;
};

} // namespace veltrin::platform
