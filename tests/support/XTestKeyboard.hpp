#pragma once
// A second client of the test's X server ($DISPLAY) that types with XTest:
// each press and release is followed by a round trip, so the server has
// handed the key to every client that watches it when the call returns. It
// also plays the other clients a key source meets: a plain window holding the
// focus that records the presses it receives, a client that grabs Escape, and
// keymap changes, and a pointer that moves and clicks. Everything it changed is put back when it goes.

#include <QtGlobal>

#include <memory>
#include <vector>

namespace veltrin::testing {

class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // False without a display or without XTest.
    [[nodiscard]] bool isConnected() const;

    void press(quint8 xKeyCode);
    void release(quint8 xKeyCode);
    // Releases every key the server has down.
    void releaseAll();

    // Moves the pointer to (x, y) of the root window; click() then presses
    // and releases the first button there, each followed by a round trip.
    void moveTo(int x, int y);
    void click(int x, int y);
    // The window holding the input focus.
    [[nodiscard]] quint32 inputFocus();

    // Opens a plain window of this client and gives it the input focus.
    void focusWindow();
    // Takes the focus from every X window, as XWayland does when a native
    // Wayland window takes it; the pointer root has it again at the end.
    void focusNone();
    // Moves the focus from the window to None and back, a request each, as
    // sway moves it from one X window to the next.
    void focusThroughNone();
    // X key codes of the presses the window received so far, in order; the
    // server's repeats of a held key are not counted.
    [[nodiscard]] std::vector<quint8> windowPresses();

    // Grabs Escape (no modifiers) as another client would; answers whether
    // the server allowed it. ungrabEscape() lets go.
    [[nodiscard]] bool grabEscape();
    void ungrabEscape();

    // Grabs the whole keyboard on a window of this client, as an open menu
    // does; answers whether the server allowed it. ungrabKeyboard() lets go,
    // and so does the end.
    [[nodiscard]] bool grabKeyboard();
    void ungrabKeyboard();
    // Opens a popup (a window that bypasses the window manager) and gives it
    // the input focus; it goes at the end.
    void focusPopup();

    // The key's keysyms (core mapping: group 1 levels 1 and 2, group 2 ...);
    // the old ones come back at the end.
    void setKeysyms(quint8 xKeyCode, const std::vector<unsigned long>& keysyms);
    // Whether the server repeats the key while it is held (for every client);
    // the key repeats again at the end.
    void setRepeats(quint8 xKeyCode, bool repeats);
    // Locks the layout group; group 0 comes back at the end.
    void lockGroup(int group);

private:
    struct Connection;
    std::unique_ptr<Connection> m;
};

} // namespace veltrin::testing
