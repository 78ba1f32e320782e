#pragma once
// Puts a take's text into the application in front: writes it to the
// clipboard as one item, posts the paste, optionally presses Return a moment
// later (the spoken "send it"), and afterwards puts back what the user had on
// the clipboard. Without the Accessibility permission, or when the desktop
// lets no paste chord through, it only leaves the text on the clipboard and
// says it copied instead.
//
// The user's clipboard is snapshotted in the background as soon as a take
// starts (hold), so the paste need not wait for it, and so is the primary
// selection when the application in front at the press takes the paste
// from it; the paste goes the way that application takes (read again at the
// paste only without a hold). The restore runs after a
// delay (a quit waits for it: restored) and only when nobody
// touched the clipboard since the paste; a second paste before the first
// restore keeps the first saved clipboard.
//
// Where no clipboard can be written (no display serves one), the keys type
// the text instead when they can type every character of it, and nothing of
// it otherwise.
//
// The paste chord follows the application in front (chordFor): Control-V,
// Control-Shift-V into a terminal. Terminals of the xterm family (xterm,
// uxterm, rxvt, urxvt) have no paste key for the clipboard: for them the text
// also goes on the primary selection, the paste is Shift-Insert, and the
// primary selection is put back with the clipboard. Where the application in
// front is unknown (a Wayland window that neither the compositor nor the
// accessibility bus names, or an id that no desktop entry names) the paste
// is the same: Shift-Insert pastes the
// clipboard in editors and the primary selection in terminals, and both hold
// the text; without a primary selection it is Control-V. Each way of pasting
// is logged once, with its reason.
//
// While another client holds the keyboard (an open menu, the tray's
// included), posted keys would reach that client: the paste waits for the
// grab to end, at most `grabPatience` on the continuous clock, and when it
// does not end leaves the text on the clipboard and says it copied instead.
//
// Concurrency: hold, drop, the paste, Return presses and restores run one at
// a time on the queue "cursor.paste" (held and pending live only there);
// snapshots run on "cursor.copy". A paste waits at most 0.3 s for snapshots,
// and at most `grabPatience` for the keyboard. Delayed Returns and restores
// sleep on the continuous clock.

#include "dictation/AX.hpp"
#include "dictation/Copy.hpp"

#include "platform/accessibility/Accessibility.hpp"
#include "platform/clipboard/SystemClipboard.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/input/KeyPoster.hpp"
#include "platform/windows/FrontApplication.hpp"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veltrin {

class Cursor final {
public:
    struct Result {
        bool copied = false; // only put on the clipboard, not pasted

        bool operator==(const Result&) const = default;
    };

    // Whether the take is still the latest: runs `step` only while it is,
    // with no giving up between the check and the step's end, and answers
    // whether it ran. Called on "cursor.paste"; the step is short.
    using Current = std::function<bool(const std::function<void()>& step)>;

    // How a paste goes in, and why.
    struct Chord {
        enum class Reason {
            editor, // a known application that is no terminal
            terminal, // a known terminal
            primaryOnly, // a terminal of the xterm family
            unknown, // the application in front is unknown
            unknownWithoutPrimary, // unknown, and the primary selection cannot be written
        };
        platform::KeyPoster::Paste keys = platform::KeyPoster::Paste::controlV;
        bool primary = false; // the text goes on the primary selection too
        Reason reason = Reason::editor;

        bool operator==(const Chord&) const = default;
        // The log's words for it, naming the application `id`.
        [[nodiscard]] QString describe(const QString& id) const;
    };
    [[nodiscard]] static Chord chordFor(const std::optional<platform::FrontApplication>& front);

    // What the cursor works over.
    struct Seams {
        platform::SystemClipboard& clipboard;
        platform::SystemClipboard& primary; // the primary selection
        platform::KeyPoster& keys;
        platform::Accessibility& accessibility;
        // The application in front; none when there is none.
        std::function<std::optional<platform::FrontApplication>()> front;
        // Whether the program may post keys and read other applications.
        std::function<bool()> trusted;
    };

    // `work` is the queue "cursor.paste"; it must outlive the cursor.
    Cursor(Seams seams, platform::SerialQueue& work);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // A take starts with `front` in front (none: nothing is): begin a fresh
    // snapshot of the user's clipboard, and of the primary selection when the
    // paste takes it.
    void hold(std::optional<platform::FrontApplication> front);
    // The take was abandoned or ended without text.
    void drop();
    // Pastes `text`; `sending` is the application id in which Return is
    // pressed afterwards. `isCurrent` tells whether the take is still the
    // latest; the paste keys are posted as its step, so a take given up
    // never pastes. No result: nothing was done (empty text, a stale take, a
    // failed write).
    QCoro::Task<std::optional<Result>> insert(QString text, std::optional<QString> sending, Current isCurrent);
    // Presses Return after `delay` when the application in front is still
    // `applicationId` (an empty id matches nothing); never while a password
    // field has the focus. Returns at once.
    void send(QString applicationId, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The program is about to end: resumes once no restore of the user's
    // clipboard is still to come, after every paste queued before the call.
    // A restore still waiting runs at its own time, not earlier: the
    // application in front may not have read the pasted text yet. Resumes on
    // the awaiting executor (at once when none waits).
    [[nodiscard]] QCoro::Task<> restored();
    // Whether keys can be posted at all.
    [[nodiscard]] bool canPostKeys();
    // Whether the program may post keys into other applications and read them.
    [[nodiscard]] bool isTrusted() const;

    static constexpr std::chrono::milliseconds snapshotPatience { 300 };
    // How long a paste waits for another client to let go of the keyboard.
    static constexpr std::chrono::seconds grabPatience { 5 };
    // How often it looks meanwhile: X11 tells no one when a grab ends.
    static constexpr std::chrono::milliseconds grabPoll { 25 };

private:
    // A selection to put back, and its change count after our write.
    struct Saved {
        Clipboard saved;
        qint64 change;
    };
    struct Pending {
        std::optional<Saved> clipboard; // none: a secret, never put back
        std::optional<Saved> primary; // only after a paste from the primary selection
        platform::TaskHandle restore;
        platform::ContinuousClock::Duration due {}; // when `restore` runs, on the continuous clock
    };

    std::optional<Result> paste(const QString& text, const std::optional<QString>& sending, const Current& isCurrent);
    // Types `text` where the clipboard could not take it: whole, or not at all (none).
    std::optional<Result> typeWhole(
        const QString& text, const std::optional<QString>& sending, const Current& isCurrent);
    // Presses Return after a paste or a typed text when `sending` asks for it,
    // sooner when the target is a confirmed text field; answers the target.
    AX::Target sendAfter(const std::optional<QString>& sending);
    // Waits until no other client holds the keyboard, at most grabPatience;
    // false when one still does.
    bool keyboardFree();
    // The take's snapshots are done with.
    void release();
    // Leaves `text` on the clipboard for the user to paste: nothing is put back.
    std::optional<Result> copyOnly(const QString& text);
    platform::TaskHandle later(std::chrono::milliseconds delay, std::function<void(std::stop_token)> work);

    // Logs the way of a paste the first time it is taken.
    void logChord(const Chord& chord, const std::optional<platform::FrontApplication>& front);
    void restore(const Pending& pending);
    void pressReturn(const QString& applicationId);

    Seams m_seams;
    platform::SerialQueue& m_work;
    platform::SerialQueue m_copying;
    std::shared_ptr<Copy> m_held; // on m_work only
    std::shared_ptr<Copy> m_heldPrimary; // on m_work only: the primary selection's, when the paste takes it
    std::optional<platform::FrontApplication> m_heldFront; // on m_work only: in front at the hold, while m_held
    std::optional<Pending> m_pending; // on m_work only
    std::vector<platform::TaskHandle> m_later; // on m_work only: delayed Returns and restores, cancelled at the end
    QList<Chord::Reason> m_logged; // on m_work only: the ways of pasting logged so far
};

} // namespace veltrin
