#pragma once
// Windows laid over every other one, such as the notch at the top of the
// screen, that never take the focus from the application the user works in.
// Main thread only (they use QWindow and Qt's own X11 connection, so their
// requests keep their order with Qt's).
//
// - makeOverlay() makes a window override-redirect: the window manager never
//   places, decorates, focuses or stacks it, so it shows over the top panel
//   and on every workspace. It gets an alpha channel (a 32-bit visual) and
//   takes no keyboard focus; with `input` false every click passes through
//   it. Call it before the window is first shown.
// - setInputRegion() limits where the window takes pointer input to `region`
//   (window points): clicks elsewhere reach the window below. An empty region
//   lets every click through. Through the X shape extension's input kind;
//   without X11 or the extension it does nothing.
// - setShape() limits where the window is drawn at all to `region` (window
//   points), for a display without a compositor, where transparent pixels
//   show black; none draws the whole window again.
// - StackWatch reports each time another top-level window is mapped or
//   restacked, so the caller can raise its overlays above it again (the
//   window manager raises the windows it manages over override-redirect
//   ones). It reads the root window's structure events over a connection of
//   its own, selected with a round trip: every change the server makes after
//   the constructor returned is reported.

#include <QObject>
#include <QRegion>

#include <memory>
#include <optional>

class QWindow;

namespace veltrin::platform {

void makeOverlay(QWindow& window, bool input);
void setInputRegion(QWindow& window, const QRegion& region);
void setShape(QWindow& window, const std::optional<QRegion>& region);
// Puts the window above its siblings where the platform can stack windows.
void raise(QWindow& window);

class StackWatch : public QObject {
    Q_OBJECT

public:
    // Watches $DISPLAY; does nothing without one.
    explicit StackWatch(QObject* parent = nullptr);
    ~StackWatch() override;

    // Windows whose own restacking is not reported (the overlays themselves).
    void ignore(quint32 window);

Q_SIGNALS:
    void restacked();

private:
    void read();

    struct Connection;
    std::unique_ptr<Connection> m;
};

} // namespace veltrin::platform
