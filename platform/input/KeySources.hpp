#pragma once
// Chooses the key source once at start, from what the session offers
// (KeySession), and logs one line naming the choice:
// - an X11 session: XInputKeySource;
// - a Wayland session: SessionKeySource over the back ends it allows, in
//   this order: the desktop portal's global shortcuts where they really bind
//   (PortalKeySource, tried when the portal offers GlobalShortcuts), the
//   kernel's keyboards (EvdevKeySource), and XWayland's X11 keys (which see
//   the keys only while an X11 window has the focus) when the keyboards
//   cannot be read and there is an X display;
// - neither: a source that delivers nothing and says why.
// Main thread.

#include "platform/input/KeySession.hpp"
#include "platform/input/KeySource.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace veltrin::platform {

class KeySources {
public:
    // What makes each back end; tests put fakes here.
    struct Makers {
        std::function<std::unique_ptr<KeySource>()> x11;
        std::function<std::unique_ptr<KeySource>()> xwayland; // X11 keys in a Wayland session
        std::function<std::unique_ptr<KeySource>()> keyboards;
        std::function<std::unique_ptr<KeySource>(const KeySource::Watched&)> portal;
    };
    [[nodiscard]] static Makers standard();

    [[nodiscard]] static std::unique_ptr<KeySource> choose(
        const KeySession& session, const Makers& makers = standard());
};

// The key source of a Wayland session: the first of its back ends that
// serves, chosen again whenever one's status changes (the portal binds or
// leaves, access to the keyboards comes); a portal that gives presses only
// yields to a back end that sees releases. Events reach the monitor from the
// serving back end alone; the others' are dropped, and a change of back end
// sends the shortcut's release, so a take held through the old one ends.
// Escape is the exception: the portal hands over its bound shortcut alone, so
// while it serves, Escape's key events and the Escape grab come from the next
// back end that serves (the keyboards where they can be read, which cannot
// keep Escape from the focused window; XWayland's X11 keys, which see it only
// in X11 windows), and Escape cancels a locked take as it does elsewhere.
// Where none serves beside the portal, only the overlay cancels a take: the
// portal is never asked to bind Escape, which would take it from every
// application. name(), failure() and releases() are the serving one's; while
// none serves, failure() gathers each back end's reason (the keyboards' says
// how to get access).
class SessionKeySource final : public KeySource {
    Q_OBJECT

public:
    // Back ends in order of preference; null entries are skipped.
    explicit SessionKeySource(std::vector<std::unique_ptr<KeySource>> backEnds, QObject* parent = nullptr);
    ~SessionKeySource() override;

    [[nodiscard]] std::unique_ptr<EscapeGrab> grabEscape(std::function<void()> swallowed) override;
    [[nodiscard]] std::shared_ptr<void> watchEveryKey() override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() const override;
    [[nodiscard]] bool releases() const override;

    // The back end serving now, or null.
    [[nodiscard]] KeySource* serving() const { return m_serving; }

protected:
    void watchedChanged() override;

private:
    void choose();
    // What the monitor needs to end a take held through the back end that stops serving.
    void releaseWatched();

    std::vector<std::unique_ptr<KeySource>> m_backEnds;
    KeySource* m_serving = nullptr;
    KeySource* m_escapes = nullptr; // where Escape comes from while the portal serves; null otherwise
    QString m_logged; // the name last logged
};

} // namespace veltrin::platform
