/*
 * Turns a snapshot of the session into the one KeyPoster that fits it. PostingSession::current()
 * gathers the facts, posterFor() ranks them without side effects, and choosePoster() builds the
 * back end so ranked and logs it. keysReach() goes through the same ranking, so for one
 * PostingSession its answer and the poster built cannot disagree. Where no back end fits, a poster
 * that refuses each call stands in, so callers get an object and never null.
 */
#include "platform/input/PosterChoice.hpp"

#include "platform/core/Log.hpp"
#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/input/UinputKeyPoster.hpp"
#include "platform/input/VirtualKeyboardPoster.hpp"
#include "platform/input/XTestKeyPoster.hpp"
#include "platform/keychain/Keychain.hpp"

#include <unistd.h>

namespace veltrin::platform {

namespace {

// Stands where nothing can post keys; says why and what would help.
class NoKeyPoster final : public KeyPoster {
public:
    bool canPost() override { return false; }
    bool paste(Paste) override { return false; }
    bool pressReturn() override { return false; }
    // The empty name is a signal: choosePoster() tests for it to log the failure text in place of
    // a name.
    [[nodiscard]] QString name() const override { return {}; }
    [[nodiscard]] QString failure() override
    {
        return QStringLiteral("This Wayland desktop lets no program post keys: it offers no virtual keyboard, no "
                              "desktop portal offers a remote desktop keyboard, and /dev/uinput is not writable. Add "
                              "yourself to the group that owns /dev/uinput (sudo "
                              "usermod -aG input $USER, then log in again), or paste the text yourself with Ctrl+V, or "
                              "Ctrl+Shift+V in a terminal.");
    }
};

} // namespace

PostingSession PostingSession::current()
{
    // The key source's probe of the session, shared: the portal is asked once.
    const KeySession& keys = KeySession::current();
    PostingSession session;
    session.wayland = keys.kind == SessionKind::wayland;
    session.x11 = !keys.display.isEmpty();
    session.compositor = sessionOffer();
    session.remoteDesktop = keys.portal(KeySession::remoteDesktop);
    // Only the permission at this moment: opening the device can still fail later, and
    // UinputKeyPoster then keeps its own reason.
    session.uinputWritable = ::access(UinputKeyPoster::device, W_OK) == 0;
    return session;
}

// The order of the tests is the ranking, and the first match wins. With wayland true, no virtual
// keyboard, remoteDesktop 2 and uinputWritable true, the answer is remoteDesktop; uinput is
// reached only once remoteDesktop is 0.
PosterBackEnd posterFor(const PostingSession& session)
{
    if (!session.wayland)
        return PosterBackEnd::xtest;
    // Both are needed, since a virtual keyboard is created for a seat.
    if (session.compositor.seat && session.compositor.virtualKeyboard)
        return PosterBackEnd::virtualKeyboard;
    if (session.remoteDesktop > 0)
        return PosterBackEnd::remoteDesktop;
    if (session.uinputWritable)
        return PosterBackEnd::uinput;
    return PosterBackEnd::none;
}

std::function<std::optional<QString>()> keysReach(KeyPoster& poster, const PostingSession& session)
{
    if (posterFor(session) == PosterBackEnd::xtest)
        return {};
    // Captures the poster by reference and nothing of the session, so each call asks the poster
    // afresh; a permission given later shows without building a new function.
    return [&poster]() -> std::optional<QString> {
        if (poster.canPost())
            return std::nullopt;
        // canPost() and failure() are two separate questions, and the poster's state may change
        // between them. An empty reason therefore leads to a second canPost() before the general
        // text is used.
        QString why = poster.failure();
        // Empty when the poster became able to post since it was asked.
        if (why.isEmpty() && poster.canPost())
            return std::nullopt;
        return why.isEmpty() ? QStringLiteral("Keys cannot be posted into other applications in this session: "
                                              "each take's text is left on the clipboard for you to paste.")
                             : why;
    };
}

std::unique_ptr<KeyPoster> choosePoster(const PostingSession& session)
{
    std::unique_ptr<KeyPoster> poster;
    switch (posterFor(session)) {
    case PosterBackEnd::xtest:
        poster = std::make_unique<XTestKeyPoster>();
        break;
    case PosterBackEnd::virtualKeyboard:
        poster = std::make_unique<VirtualKeyboardPoster>();
        break;
    case PosterBackEnd::remoteDesktop:
        poster = std::make_unique<PortalKeyPoster>(session.remoteDesktop, Keychain::shared());
        break;
    case PosterBackEnd::uinput:
        poster = std::make_unique<UinputKeyPoster>();
        break;
    case PosterBackEnd::none:
        poster = std::make_unique<NoKeyPoster>();
        break;
    }
    const Log log(QStringLiteral("input"));
    if (poster->name().isEmpty())
        log.notice(QStringLiteral("keys are posted by nothing: ") + poster->failure());
    else
        log.info(QStringLiteral("keys are posted by ") + poster->name());
    return poster;
}

} // namespace veltrin::platform
