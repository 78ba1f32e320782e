#pragma once
// Where the keyboard's events come from: every key press and release of the
// whole desktop, whichever window has the focus, watched without taking any
// of them away from it (XInputKeySource on X11; FakeKeySource in tests).
//
// Contract
// - received() is emitted on the main thread, once per event, in the order
//   the keys moved. A source that cannot watch the keyboard (no display)
//   emits nothing and says so once in the log.
// - grabEscape() is called on the main thread and holds an Escape grab
//   (EscapeGrab.hpp) until the returned object is destroyed. It answers null
//   when the grab cannot be had (another client holds Escape, no display):
//   the caller goes on without it. `swallowed` runs on the main thread for
//   each press the grab swallows, after the press's own key events.
// - The source lives on the main thread and outlives its grabs.

#include "platform/input/EscapeGrab.hpp"
#include "platform/input/KeyEvent.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace veltrin::platform {

class KeySource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~KeySource() override;

    [[nodiscard]] virtual std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) = 0;

signals:
    void received(const veltrin::platform::KeyEvent& event);
};

} // namespace veltrin::platform
