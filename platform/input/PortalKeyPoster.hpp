#pragma once
// KeyPoster over the desktop portal's remote desktop keyboard
// (org.freedesktop.portal.RemoteDesktop, GNOME and KDE Plasma), for Wayland
// desktops whose compositor offers no virtual keyboard.
//
// The session is opened when the poster is made (at start, not at the first
// take: GNOME asks the user in a dialog of its own, KDE Plasma 5.27 does not)
// and kept for the program's life: CreateSession, SelectDevices with the
// keyboard alone, Start. Where the portal is version 2 or later, the session
// is asked to persist until revoked (persist_mode 2) and the restore token it
// gives is kept in the keychain, so the user agrees once; a token the portal
// no longer honours is replaced by the one it gives then. A new session's
// first key is a Shift press and release that nothing reads, since GNOME
// drops the first key of a new session. The chords go by evdev code, with
// the user's layout ("v" is the V key's position); a typed text by keysym.
//
// A session the portal closes, or a portal that restarts, is opened again;
// while the portal is off the bus, failure() (and the log) says that
// dictated text is left on the clipboard until it returns.
// Until the session has started, and after the user dismissed or denied the
// dialog, nothing is posted (paste() answers false) and failure() says why
// and what to do. The user's answer to the dialog stands for the run (the
// portal closing that session or restarting asks nothing) until askAgain().
// An answer of another form than the portal's documented one is a refusal.
// The portal's signals are handled on a thread of the poster's own; paste()
// and pressReturn() may come from any thread and wait for the portal's
// answer to each key, at most `callLimit` a call. A key the portal leaves
// unanswered ends that paste (false) and every paste after it answers false
// at once, canPost() too, until the portal answers a probe (the release of a
// key the unanswered call may have left down, asked again at each look).
// A request (CreateSession, SelectDevices, Start) whose Response has not
// come within `patience` makes failure() say so and isAsking() answer false
// (nothing waits on a dialog that may not be there); its answer is still
// taken when it comes.

#include "platform/input/KeyPoster.hpp"
#include "platform/input/PortalRequest.hpp"
#include "platform/keychain/Keychain.hpp"

#include <chrono>
#include <memory>

namespace veltrin::platform {

class PortalKeyPoster final : public KeyPoster {
public:
    // The keychain item of the restore token.
    static constexpr QLatin1StringView tokenService { "app.veltrin.remote-desktop" };

    static constexpr std::chrono::milliseconds defaultCallLimit { 5000 };

    // `version` is the portal's RemoteDesktop version; `keychain` must outlive the poster.
    PortalKeyPoster(quint32 version, Keychain& keychain, std::chrono::milliseconds callLimit = defaultCallLimit,
        std::chrono::milliseconds patience = portal::patience);
    ~PortalKeyPoster() override;
    PortalKeyPoster(const PortalKeyPoster&) = delete;
    PortalKeyPoster& operator=(const PortalKeyPoster&) = delete;

    // Whether the session has started.
    [[nodiscard]] bool canPost() override;
    bool paste(Paste keys) override;
    bool pressReturn() override;
    // Whether the session has started and every character of `text` is on
    // the layout of the compositor's keyboard ($WAYLAND_DISPLAY's).
    [[nodiscard]] bool canType(const QString& text) override;
    // Types `text` as keysyms (NotifyKeyboardKeysym), in order: each press
    // awaited before the next goes, and a plain key's release beside the
    // next key's press; nothing when canType() would answer false,
    // since the portal drops every keysym the layout lacks. False when the
    // portal refuses a key or does not answer: nothing of the text after it
    // is typed, and no key it pressed is left down.
    bool type(const QString& text) override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;
    // True after the user dismissed or denied the desktop's dialog.
    [[nodiscard]] bool canAskAgain() override;
    void askAgain() override;
    // True from the start until Start is answered (GNOME's consent dialog is
    // up while it awaits its answer), within the patience; again while a
    // session is opened anew.
    [[nodiscard]] bool isAsking() override;
    void afterAsking(std::function<void()> asked) override;

private:
    class Session;
    std::unique_ptr<Session> m_session;
};

} // namespace veltrin::platform
