#pragma once
// The key source of the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts over the session bus): the
// shortcut is bound once, in the desktop's own dialog, and the portal's
// Activated and Deactivated signals arrive as its press and release.
//
// States (state()), with the call that moves between them:
//   binding  → bound        BindShortcuts answered with our shortcut in its list
//   binding  → unavailable  the bus, CreateSession or BindShortcuts failed or was
//                           refused, answered in a form other than the
//                           documented one, or was not answered within the
//                           patience (its answer is still taken when it
//                           comes: unavailable → bound), the binding came back
//                           empty (an unsandboxed program on some desktops), or
//                           the shortcut has no form the portal takes (a lone
//                           modifier, right Control)
//   bound    → unavailable  the session closed, or the portal left the bus
//   any      → binding      the portal came back on the bus (NameOwnerChanged),
//                           or watch() changed the shortcut (a new session)
// The first binding is asked for from the event loop, after construction.
// Only `bound` serves: nothing takes the interface's presence for a binding.
//
// - The session is kept for the program's life (until the shortcut changes).
// - Presses: each Activated of our shortcut arrives as the watched
//   shortcut's key events (modifiers, then its key down), each Deactivated as
//   its key up. A portal that sends a second Activated without a Deactivated
//   gives presses only: from then on releases() is false and successive
//   activations alternate between press and release, so a take starts and
//   stops on successive presses.
// - Escape is not watched (the portal hands over bound shortcuts only);
//   grabEscape() answers null.
// Main thread.

#include "platform/input/KeySource.hpp"
#include "platform/input/PortalRequest.hpp"

#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace veltrin::platform {

class PortalRequests;

class PortalKeySource final : public KeySource {
    Q_OBJECT

public:
    enum class State { binding, bound, unavailable };

    // Binds the shortcut it watches, on the session bus, once control is back
    // in the event loop: `shortcut`, or the one a watch() gave meanwhile (the
    // user's, read just after the source was made), so only that one is asked
    // for. Until then the state is `binding`.
    // `patience` bounds the wait for each request's answer before failure()
    // says that the portal has not answered.
    explicit PortalKeySource(
        const Watched& shortcut, std::chrono::milliseconds patience = defaultPatience, QObject* parent = nullptr);
    ~PortalKeySource() override;

    [[nodiscard]] State state() const { return m_state; }
    // How the desktop shows the bound trigger ("Ctrl+Alt+D"), when it said.
    [[nodiscard]] QString trigger() const { return m_trigger; }

    [[nodiscard]] std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) override;
    [[nodiscard]] QString name() const override { return QStringLiteral("desktop portal"); }
    [[nodiscard]] QString failure() const override { return m_failure; }
    [[nodiscard]] bool releases() const override { return m_releases; }

    // The portal's trigger for a shortcut ("CTRL+ALT+d"); empty when it has
    // none (a shortcut without an ordinary key, or with the right Control key).
    [[nodiscard]] static QString triggerOf(const Watched& shortcut);
    // The shortcut's identifier with the portal.
    static const QString shortcutId;
    static constexpr std::chrono::milliseconds defaultPatience = portal::patience;

protected:
    void watchedChanged() override;

private slots:
    void portalActivated(const QDBusMessage& signal);
    void sessionClosed(const QDBusMessage& signal);

private:
    void begin();
    void createSession();
    void bindShortcuts();
    void fail(const QString& failure);
    // What a request's `unanswered` does: the failure text for `asked`.
    [[nodiscard]] std::function<void()> unanswered(quint64 generation, const QString& asked);
    void setState(State state);
    void ownerChanged(const QString& owner);
    void activated(bool isPress);

    std::unique_ptr<PortalRequests> m_requests;
    const std::chrono::milliseconds m_patience;
    State m_state = State::binding;
    QString m_failure;
    QString m_trigger;
    QString m_session; // our session's object path, once made
    bool m_releases = true;
    bool m_isDown = false; // the shortcut is pressed as far as the portal said
    quint64 m_generation = 0; // answers of an earlier session are dropped
    bool m_started = false; // the first binding was asked for (from the event loop)
};

} // namespace veltrin::platform
