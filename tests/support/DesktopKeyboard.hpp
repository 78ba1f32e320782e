#pragma once
// The portal's remote desktop keyboard of a desktop session of the test's
// own, made ready to type into its recorder: GNOME's consent dialog allowed,
// the session started, and the recorder's window in front.

#include "platform/input/KeyPoster.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <chrono>
#include <string>

namespace veltrin::testing {

// Empty once `keys` (the portal's) reach the recorder of the started
// `desktop`, with nothing recorded; else what did not happen. Bounds are
// only for a session that never gets there: a loaded machine draws GNOME's
// dialog slowly.
[[nodiscard]] inline std::string readyIntoRecorder(PrivateDesktop& desktop, platform::KeyPoster& keys)
{
    using namespace std::chrono_literals;
    const auto failure = [&](const char* what) { return what + (": " + keys.failure().toStdString()); };
    if (desktop.desktop() == PrivateDesktop::Desktop::gnome) {
        // GNOME asks in a dialog of its own once the session is starting.
        if (!waitUntil([&] { return keys.failure().contains(QStringLiteral("Allow Veltrin")); }, 60s))
            return failure("the consent dialog was never asked for");
        if (!desktop.allowRemoteDesktop())
            return failure("the consent dialog took no answer");
    }
    if (!waitUntil([&] { return keys.canPost(); }, 60s))
        return failure("the portal gave no keyboard");
    // The terminal's window takes the focus some time after its shell runs
    // (on GNOME, after the dialog went): Return reaches it once it has. One
    // at a time, each waited for, so none is still on its way.
    const bool focused = waitUntil(
        [&] {
            (void)keys.pressReturn();
            return waitUntil([&] { return desktop.recorded().contains('\r'); }, 500ms);
        },
        60s);
    if (!focused)
        return failure("the portal's keyboard reached no terminal");
    desktop.clearRecorded();
    return {};
}

} // namespace veltrin::testing
