#pragma once
// The desktop's clipboard (the X11 CLIPBOARD selection) as one item: a list of
// (type, data) pairs, with a change count that moves whenever anyone puts new
// contents on it.
//
// SystemClipboard::shared() is the back end chosen once for the session
// (ClipboardChoice.hpp: X11 selections, or in a Wayland session the
// compositor's data control where it offers one) unless a test replaced it;
// SystemClipboard::primary() is the primary selection in the same way. Contract of every implementation:
// - Every member may be called from any thread and never throws.
// - change() counts every new owner of the clipboard and every write of ours,
//   as far as the display has told by the time of the call.
// - read() asks the owner for each type it offers, in its order, calling
//   `stop` before each one; it gives up (none) as soon as `stop` says so. A
//   type whose data never comes is left out. No owner reads as an empty list;
//   a read that cannot tell (no display, no answer, an owner that gave none
//   of its types) answers none, never an empty list, so that nobody puts an
//   empty clipboard back over the user's.
// - write() puts `contents` on the clipboard as its owner (an empty list
//   leaves it without owner) and returns the new change count; none when the
//   display refused or ignored it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace veltrin::platform {

struct ClipboardEntry {
    QByteArray type;
    QByteArray data;

    bool operator==(const ClipboardEntry&) const = default;
};

using ClipboardContents = QList<ClipboardEntry>;

class SystemClipboard {
public:
    virtual ~SystemClipboard();

    [[nodiscard]] virtual qint64 change() = 0;
    [[nodiscard]] virtual std::optional<ClipboardContents> read(const std::function<bool()>& stop) = 0;
    virtual std::optional<qint64> write(const ClipboardContents& contents) = 0;
    // The back end as the Debug page names it ("X11 selections", …).
    [[nodiscard]] virtual QString name() const;
    // Why the clipboard cannot be used, in words for the user; empty while it can.
    [[nodiscard]] virtual QString failure();
    // Writes the user's own contents (put back after a paste) so that they
    // outlive the program however it ends: a keeper process of ours serves
    // them (SelectionKeeper.hpp) and this one owns nothing of them. Answers
    // as write() does; where no keeper can take them, it is write().
    virtual std::optional<qint64> keep(const ClipboardContents& contents);
    // The program is about to end without tearing the back end down: what it
    // still owns goes to a running clipboard manager, else to a keeper, so
    // that it outlives the program (a few seconds at most). Nothing to do
    // where no back end keeps the selection in the program.
    virtual void handOver();

    // The program ends as soon as its last takes are kept: from now on keep()
    // writes as write() does, not waiting for a keeper to start, and
    // handOver() gives what is still owned to one once the takes are done.
    static void endSoon();

    [[nodiscard]] static SystemClipboard& shared();
    // nullptr puts the chosen back end back; `clipboard` must outlive its use.
    static void setShared(SystemClipboard* clipboard);
    // The primary selection, under the same contract.
    [[nodiscard]] static SystemClipboard& primary();
    static void setPrimary(SystemClipboard* selection);

protected:
    [[nodiscard]] static bool endingSoon();
};

} // namespace veltrin::platform
