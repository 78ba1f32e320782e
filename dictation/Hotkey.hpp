#pragma once
// The shortcut monitor: watches the keyboard of the whole desktop (a
// KeySource) for the dictation shortcut, turns matching key events into
// presses and releases of a Presses machine, runs that machine's deadlines,
// catches Escape while a take is locked, and hands every change to the
// application through `changed`.
//
// - One object on the main thread, made once by the composition root and kept
//   for the whole run; everything here runs on the main thread, the deadline
//   task included. The key source outlives it.
// - `shortcut` and `isLocked` notify only on a real change.
// - `changed` is called once for each change the machine produces, never when
//   an event changes nothing; `isActive` is asked for each key event while no
//   take runs, and a false answer keeps a press from starting one.
// - The deadline task exists exactly while the machine has a deadline: each
//   change of the machine stops the pending one (its stop token) before it
//   may start another. It sleeps on the continuous clock.
// - The Escape grab is held exactly while the take is locked, when the
//   source can have it; without it, Escape still cancels a locked take
//   through the key events (it then also reaches the focused window).

#include "dictation/Presses.hpp"
#include "dictation/Shortcut.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/input/KeySource.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace veltrin {

class Hotkey final : public QObject {
    Q_OBJECT
    Q_PROPERTY(veltrin::Shortcut shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)

public:
    // Starts with the standard shortcut and watches `source` at once.
    explicit Hotkey(platform::KeySource& source, QObject* parent = nullptr);
    ~Hotkey() override;

    [[nodiscard]] const Shortcut& shortcut() const { return m_shortcut; }
    void setShortcut(const Shortcut& shortcut);
    [[nodiscard]] bool isLocked() const { return m_presses.isLocked(); }

    // Set by the application.
    std::function<void(Presses::Change)> changed = [](Presses::Change) {};
    std::function<bool()> isActive = [] { return true; };

    // One key event of the source.
    void handle(const platform::KeyEvent& event);
    // Cancels the running take, if any (the overlay's cancel button, Escape).
    void cancel();

signals:
    void shortcutChanged();
    void isLockedChanged();

private:
    void hold(bool isPressed, double at);
    void apply(std::optional<Presses::Change> change);
    void catchEscape(bool isLocked);
    static QCoro::Task<> expireAt(QPointer<Hotkey> hotkey, double deadline, std::stop_token token);

    platform::KeySource& m_source;
    Shortcut m_shortcut = Shortcut::standard();
    Presses m_presses;
    bool m_wasLocked = false; // isLocked as last notified
    bool m_isHeld = false; // the shortcut is down, as far as this monitor has seen
    quint64 m_last = 0; // the recordable flags of the last flags change
    platform::TaskHandle m_waiting; // the pending deadline task
    std::unique_ptr<platform::EscapeGrab> m_escape; // while locked, when the source could grab
};

} // namespace veltrin
