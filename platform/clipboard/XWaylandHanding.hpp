#pragma once
// A selection worked by the compositor's data control in a Wayland session
// with XWayland, whose X11 applications paste from XWayland's selection: the
// compositor hands each new Wayland selection on by making its own window
// the owner of XWayland's, on a connection of its own, so a paste key posted
// at once can reach an X11 application (an xterm pasting the primary
// selection with Shift+Insert) before that, and paste the old owner's
// contents, or nothing.
//
// While an X11 application is in front (an X window has the keyboard's
// focus, not one of the window manager's own: KWin keeps XWayland's focus on
// a window of its own while a native window has the keyboard), write()
// therefore returns once XWayland says its selection got a new owner
// after the write (an XFixes notification on a connection of our own to
// $DISPLAY), at most `handOverPatience` later; past it the write still counts,
// and the first miss is logged (category "clipboard"). Everything else is the
// data control's. Without a display to watch it is the data control alone.
// Every member may be called from any thread; writes wait one at a time.

#include "platform/clipboard/SystemClipboard.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace veltrin::platform {

class XWaylandHanding final : public SystemClipboard {
public:
    enum class Selection { clipboard, primary };

    // `dataControl` works the selection; `display` is XWayland's ($DISPLAY when empty).
    XWaylandHanding(std::unique_ptr<SystemClipboard> dataControl, Selection selection, const QByteArray& display = {});
    ~XWaylandHanding() override;

    [[nodiscard]] qint64 change() override { return m_dataControl->change(); }
    [[nodiscard]] std::optional<ClipboardContents> read(const std::function<bool()>& stop) override
    {
        return m_dataControl->read(stop);
    }
    std::optional<qint64> write(const ClipboardContents& contents) override;
    std::optional<qint64> keep(const ClipboardContents& contents) override { return m_dataControl->keep(contents); }
    void handOver() override { m_dataControl->handOver(); }
    [[nodiscard]] QString name() const override { return m_dataControl->name(); }
    [[nodiscard]] QString failure() override { return m_dataControl->failure(); }

    // How long a write waits for XWayland's selection to change hands.
    static constexpr std::chrono::milliseconds handOverPatience { 300 };

private:
    class Watch;

    const std::unique_ptr<SystemClipboard> m_dataControl;
    std::mutex m_writing; // one write and its wait at a time
    std::unique_ptr<Watch> m_watch; // none without a display
    bool m_toldMiss = false; // guarded by m_writing
};

} // namespace veltrin::platform
