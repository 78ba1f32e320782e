#pragma once
// Where the keyboard's events come from: every key press and release of the
// whole desktop, whichever window has the focus, watched without taking any
// of them away from it (XInputKeySource on X11; EvdevKeySource and
// PortalKeySource in a Wayland session, chosen by KeySources::choose();
// FakeKeySource in tests).
//
// Contract
// - received() is emitted on the main thread, once per event, in the order
//   the keys moved. A source that cannot watch the keyboard (no display)
//   emits nothing and says so once in the log, and in failure().
// - grabEscape() is called on the main thread and holds an Escape grab
//   (EscapeGrab.hpp) until the returned object is destroyed. It answers null
//   when the grab cannot be had (another client holds Escape, no display, a
//   source that never grabs): the caller goes on without it. `swallowed`
//   runs on the main thread for each press the grab swallows, after the
//   press's own key events.
// - watch() tells the source which shortcut its monitor matches, on the main
//   thread. A source that can look at fewer keys passes on only the modifier
//   keys, Escape and that shortcut's key with their codes, and every other
//   key as a key down or up without a code or characters (it still counts as
//   a chord); watchEveryKey() lifts that for as long as its token lives (a
//   shortcut being recorded). A source that binds the shortcut elsewhere (the
//   portal) binds it again.
// - name(), failure() and releases() say what serves, what went wrong and
//   whether a release is ever seen (false: successive presses of the
//   shortcut arrive as press, release, press, …, one per activation, so a
//   take starts and stops on successive presses); statusChanged() follows
//   them. Main thread.
// - The source lives on the main thread and outlives its grabs and tokens.

#include "platform/input/EscapeGrab.hpp"
#include "platform/input/KeyEvent.hpp"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace veltrin::platform {

class KeySource : public QObject {
    Q_OBJECT

public:
    // The shortcut the monitor matches, in KeyEvent's terms.
    struct Watched {
        quint64 modifiers = ModifierFlags::function;
        std::optional<quint16> keyCode;
        QString character; // the key's text when it was recorded ("d"), maybe empty
        friend bool operator==(const Watched&, const Watched&) = default;
    };

    using QObject::QObject;
    ~KeySource() override;

    [[nodiscard]] virtual std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) = 0;

    void watch(const Watched& shortcut);
    [[nodiscard]] Watched watched() const { return m_watched; }
    // Every key passes with its code while a token lives.
    [[nodiscard]] virtual std::shared_ptr<void> watchEveryKey();

    // What serves ("X11", "keyboards", "desktop portal", …), as the Debug page shows it.
    [[nodiscard]] virtual QString name() const { return QStringLiteral("none"); }
    // Why the source cannot watch the keyboard, and what the user can do; empty while it can.
    [[nodiscard]] virtual QString failure() const { return {}; }
    [[nodiscard]] virtual bool releases() const { return true; }

signals:
    void received(const veltrin::platform::KeyEvent& event);
    void statusChanged();

protected:
    // Whether a key's code may pass: a modifier, Escape, the watched key, or
    // any key while a token of watchEveryKey() lives. Any thread.
    [[nodiscard]] bool passes(quint16 keyCode) const;
    // Called on the main thread after watch() changed the shortcut.
    virtual void watchedChanged() { }

private:
    Watched m_watched;
    std::atomic<int> m_watchedKey = -1; // the watched key's code, -1 for none
    std::atomic<int> m_everyKey = 0; // live tokens of watchEveryKey()
};

} // namespace veltrin::platform
