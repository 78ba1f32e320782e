#pragma once
// Synthetic key presses into the window that has the focus: the paste
// (Control-V; Control-Shift-V into a terminal; Shift-Insert, which pastes the
// primary selection, into a terminal of the xterm family), Return, and where
// the back end can, a text typed key by key.
//
// KeyPoster::shared() is the back end chosen once for the session
// (PosterChoice.hpp: XTest on X11; on Wayland the compositor's virtual
// keyboard, else the desktop portal's, else /dev/uinput) unless a test
// replaced it. Every call first
// releases each modifier key the session has down (the keys of the shortcut
// the user may still hold), so they never join the synthetic ones. Calls may
// come from any thread and never throw; a press that cannot be made answers
// false.

#include <QString>

#include <functional>

namespace veltrin::platform {

class KeyPoster {
public:
    enum class Paste { controlV, controlShiftV, shiftInsert };

    virtual ~KeyPoster();

    // Whether keys can be posted at all (a display with XTest).
    [[nodiscard]] virtual bool canPost() = 0;
    virtual bool paste(Paste keys) = 0;
    virtual bool pressReturn() = 0;
    // Whether `text` can be typed whole as keys now: every character is on
    // the keyboard's layout. This default types nothing and answers false.
    [[nodiscard]] virtual bool canType(const QString& text);
    // Types `text` into the window that has the focus when it can be typed
    // whole, and nothing of it when it cannot (false then).
    virtual bool type(const QString& text);
    // The back end as the Debug page names it ("XTest", …); empty for none.
    [[nodiscard]] virtual QString name() const;
    // Why keys cannot be posted, in words for the user; empty while they can.
    [[nodiscard]] virtual QString failure();
    // Whether the user refused the desktop's request to post keys (a
    // consent dialog dismissed): the refusal stands for the run, and
    // askAgain() asks the desktop once more (from any thread; the answer
    // shows in canPost() and failure()). This default has nothing to ask.
    [[nodiscard]] virtual bool canAskAgain();
    // Whether a dialog of the desktop asking the user's consent may be up
    // now or about to come, for this poster (nothing of Veltrin should take
    // the focus from it).
    [[nodiscard]] virtual bool isAsking();
    // Calls `asked` once, when isAsking() has turned false: at once on the
    // caller's thread when it is false already, else on a thread of the
    // poster's. This default asks nothing.
    virtual void afterAsking(std::function<void()> asked);
    virtual void askAgain();
    // Whether another client holds the keyboard (an open menu, a launcher,
    // a screen lock): keys posted now would reach it rather than the window
    // that has the focus. False when that cannot be told, which is what this
    // default answers.
    [[nodiscard]] virtual bool isKeyboardGrabbed();

    [[nodiscard]] static KeyPoster& shared();
    // nullptr puts the chosen back end back; `poster` must outlive its use.
    static void setShared(KeyPoster* poster);
};

} // namespace veltrin::platform
