#pragma once
// Synthetic key presses into the window that has the focus: the paste
// (Control-V; Control-Shift-V into a terminal; Shift-Insert, which pastes the
// primary selection, into a terminal of the xterm family) and Return.
//
// KeyPoster::shared() is the XTest implementation (XTestKeyPoster.hpp) unless
// a test replaced it. Every call first releases each modifier key the server
// has down (the keys of the shortcut the user may still hold), so they never
// join the synthetic ones. Calls may come from any thread and never throw; a
// press that cannot be made answers false.

namespace veltrin::platform {

class KeyPoster {
public:
    enum class Paste { controlV, controlShiftV, shiftInsert };

    virtual ~KeyPoster();

    // Whether keys can be posted at all (a display with XTest).
    [[nodiscard]] virtual bool canPost() = 0;
    virtual bool paste(Paste keys) = 0;
    virtual bool pressReturn() = 0;
    // Whether another client holds the keyboard (an open menu, a launcher,
    // a screen lock): keys posted now would reach it rather than the window
    // that has the focus. False when that cannot be told, which is what this
    // default answers.
    [[nodiscard]] virtual bool isKeyboardGrabbed();

    [[nodiscard]] static KeyPoster& shared();
    // nullptr puts the XTest implementation back; `poster` must outlive its use.
    static void setShared(KeyPoster* poster);
};

} // namespace veltrin::platform
