#pragma once
// The clipboard over Xlib selections, on a display connection and a thread of
// its own: it owns CLIPBOARD for what is written (answering TARGETS,
// TIMESTAMP and MULTIPLE, and sending large data by INCR), reads another
// owner's types one by one (INCR followed), and counts owner changes from
// XFixes. A conversion that makes no progress for 0.3 s is given up, and a
// stop is honoured between INCR chunks as well as between types.
//
// keep() hands the user's own contents to a keeper process of ours
// (SelectionKeeper.hpp), which owns the selection from then on. At exit, when
// it still owns the clipboard, it hands its contents over to a running
// clipboard manager (CLIPBOARD_MANAGER has an owner; SAVE_TARGETS), else to a
// keeper, so they outlive the program. A display whose connection broke is
// never used again: every call fails at once, and the program lives on
// (DisplayLoss.hpp).
//
// Where a Wayland compositor hands the display's clipboard on to Wayland
// applications (XWayland in a Wayland session, `Handing::compositor`), it
// learns of a new owner only from XFixes, asks it for its types, and takes
// the selection over some time after reading them (measured on mutter: its
// TARGETS request 0.3–45 ms after the ownership, its taking over under 15 ms
// after that, with eight sessions at once; with twenty to thirty at once the
// first take-over after a start came 0.3–0.74 s after the write, later ones
// under 0.4 s); a paste before that pastes what the compositor still held
// (the user's older text, or nothing), and the take's text is lost. There a write of text returns once the compositor
// has taken it over: once another client asks for one of its types' data, which mutter's clipboard keeper does as it
// takes the new owner on (its TARGETS request alone comes too early). The wait is bounded by `takeOverPatience`; past
// it the write returns all the same and the first such miss is logged. A write without text gives no such sign and does
// not wait; nothing waits on a plain X11 session (`Handing::direct`), where nobody hands anything on.
//
// The same works over the primary selection (PRIMARY, what a middle click or
// Shift+Insert pastes) when asked for; no clipboard manager keeps that one,
// so there the compositor's TARGETS request is the sign that it took the
// selection over (mutter asks for no data until a Wayland application
// pastes).
//
// read() answers none, as for a stop, when it cannot tell the clipboard:
// without a display, when the owner never says which types it offers, or
// when it gives none of them. An empty list means the clipboard has no owner.
// Without a display change() is 0 and write() none.

#include "platform/clipboard/SelectionKeeper.hpp"
#include "platform/clipboard/SystemClipboard.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace veltrin::platform {

class X11Clipboard final : public SystemClipboard {
public:
    enum class Selection { clipboard, primary };

    // Whether a compositor hands the selection on to Wayland applications.
    enum class Handing { direct, compositor };

    // Opens `display` ($DISPLAY when empty).
    explicit X11Clipboard(const QByteArray& display = {});
    // `keeper`: the keeper program (none: keep() writes as write() does).
    explicit X11Clipboard(Selection selection, const QByteArray& display = {}, Handing handing = Handing::direct,
        QString keeper = SelectionKeeper::besideTheProgram());
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    [[nodiscard]] qint64 change() override;
    [[nodiscard]] std::optional<ClipboardContents> read(const std::function<bool()>& stop) override;
    std::optional<qint64> write(const ClipboardContents& contents) override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;
    std::optional<qint64> keep(const ClipboardContents& contents) override;
    void handOver() override;

    // How long a conversion may go without progress.
    static constexpr std::chrono::milliseconds patience { 300 };
    // How long a write of text waits for the compositor to take it over:
    // well over the slowest take-over seen (0.74 s, the first after a start
    // with thirty GNOME sessions at once on this machine), as a paste before
    // it loses the take, and short enough that a paste this late still reads
    // as the answer to the release. The wait ends as soon as the compositor
    // has the text: a take pays only what the compositor needs.
    static constexpr std::chrono::milliseconds takeOverPatience { 2000 };

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
    const QString m_keeper;
    const QStringList m_keeperArguments;
};

} // namespace veltrin::platform
