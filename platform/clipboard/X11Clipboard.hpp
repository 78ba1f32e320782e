#pragma once
// The clipboard over Xlib selections, on a display connection and a thread of
// its own: it owns CLIPBOARD for what is written (answering TARGETS,
// TIMESTAMP and MULTIPLE, and sending large data by INCR), reads another
// owner's types one by one (INCR followed), and counts owner changes from
// XFixes. A conversion that makes no progress for 0.3 s is given up, and a
// stop is honoured between INCR chunks as well as between types.
//
// At exit, when it still owns the clipboard and a clipboard manager runs
// (CLIPBOARD_MANAGER has an owner), it hands its contents over (SAVE_TARGETS)
// so they outlive the program.
//
// The same works over the primary selection (PRIMARY, what a middle click or
// Shift+Insert pastes) when asked for; no clipboard manager keeps that one.
//
// Without a display every call reads as nothing: change() 0, read() an empty
// list, write() none.

#include "platform/clipboard/SystemClipboard.hpp"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace veltrin::platform {

class X11Clipboard final : public SystemClipboard {
public:
    enum class Selection { clipboard, primary };

    // Opens `display` ($DISPLAY when empty).
    explicit X11Clipboard(const QByteArray& display = {});
    explicit X11Clipboard(Selection selection, const QByteArray& display = {});
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    [[nodiscard]] qint64 change() override;
    [[nodiscard]] std::optional<ClipboardContents> read(const std::function<bool()>& stop) override;
    std::optional<qint64> write(const ClipboardContents& contents) override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;

    // How long a conversion may go without progress.
    static constexpr std::chrono::milliseconds patience { 300 };

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace veltrin::platform
