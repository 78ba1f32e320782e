#pragma once
// The clipboard of a Wayland session through the compositor's data control
// (zwlr_data_control_manager_v1, offered by wlroots compositors and KWin),
// which reads and sets the selection with no window and no focus. One
// connection and one thread of its own per object, opened at the first call:
// every Wayland object lives on that thread, and callers wait for it (at most
// one second for a compositor that does not answer).
//
// change() counts the selection events the compositor sent, our own writes
// included, up to a round trip made by the call. read() asks the offer for
// each of its types in its order, through a pipe per type; a type that makes
// no progress for 0.3 s is given up, and `stop` is honoured between types
// and between chunks. write() offers `contents` as the selection's new source
// and answers each paste from memory on a thread of its own, so a slow reader
// never holds up the connection.
//
// The primary selection (Selection::primary) needs version 2 of the
// protocol. When the program goes, its contents go with it: no clipboard
// manager takes them over.

#include "platform/clipboard/SystemClipboard.hpp"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace veltrin::platform {

class DataControlClipboard final : public SystemClipboard {
public:
    enum class Selection { clipboard, primary };

    // `display` is a socket name or path; empty means $WAYLAND_DISPLAY.
    explicit DataControlClipboard(Selection selection = Selection::clipboard, const QByteArray& display = {});
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    [[nodiscard]] qint64 change() override;
    [[nodiscard]] std::optional<ClipboardContents> read(const std::function<bool()>& stop) override;
    std::optional<qint64> write(const ClipboardContents& contents) override;
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;

    static constexpr std::chrono::milliseconds patience { 300 };
    static constexpr std::chrono::milliseconds answerLimit { 1000 };

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace veltrin::platform
