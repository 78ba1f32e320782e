#pragma once
// The clipboard of a Wayland session through the compositor's data control,
// which reads and sets the selections with no window and no focus:
// ext_data_control_v1 wherever the compositor offers it, else
// zwlr_data_control_manager_v1 (wlroots compositors, KWin); one code serves
// both, as the two have the same shape.
//
// A Connection is one Wayland connection with one thread, opened at the
// first call and opened again after the compositor closed it; the clipboard
// and the primary selection may share one. Every Wayland object lives on its
// thread, and callers wait for it (at most one second for a compositor that
// does not answer).
//
// change() counts the selection events the compositor sent for the
// selection, our own writes included, up to a round trip made by the call.
// read() asks the offer for each of its types in its order, through a pipe
// per type; a type that makes no progress for 0.3 s is left out, and `stop`
// is honoured between types and between chunks. A read that cannot tell the
// selection answers none, as a stop does: no compositor, no answer, a device
// the compositor finished (its seat went) by the end of the round trip that
// follows the call's last type, never a part of the types, or an owner that
// gave none of the types it offered. An empty list
// means the selection has no owner. The call after a finished device opens
// the connection again.
// write() offers `contents` as the selection's new source and answers the
// change count after a round trip; none unless by then the compositor told
// of the new selection (or, for an empty write, the selection has no owner),
// so a write the compositor ignored is never taken for a written one. The
// pastes are answered from memory on the connection's thread without ever
// blocking it: a reader that makes no progress for `sendPatience` is
// dropped, and past `sendLimit` pastes at once the one stalled longest is.
//
// The primary selection needs version 2 of zwlr_data_control_manager_v1;
// ext_data_control_v1 has it from its first version. keep() hands the user's
// own contents to a keeper process of ours (SelectionKeeper.hpp), and at exit
// handOver() hands it what we still own, so that they outlive the program
// (no clipboard manager takes them over here).

#include "platform/clipboard/SelectionKeeper.hpp"
#include "platform/clipboard/SystemClipboard.hpp"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <mutex>

namespace veltrin::platform {

class DataControlClipboard final : public SystemClipboard {
public:
    enum class Selection { clipboard, primary };

    class Connection;
    // A connection to `display` (a socket name or path; empty means
    // $WAYLAND_DISPLAY) that several selections may share; it opens at the
    // first call of one of them.
    [[nodiscard]] static std::shared_ptr<Connection> connection(const QByteArray& display = {});

    // `selection` over a connection of its own.
    explicit DataControlClipboard(Selection selection = Selection::clipboard, const QByteArray& display = {});
    // `selection` over `connection`, which others may share; `keeper` is the
    // keeper program (none: keep() writes as write() does).
    DataControlClipboard(Selection selection, std::shared_ptr<Connection> connection,
        QString keeper = SelectionKeeper::besideTheProgram());
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    [[nodiscard]] qint64 change() override;
    [[nodiscard]] std::optional<ClipboardContents> read(const std::function<bool()>& stop) override;
    std::optional<qint64> write(const ClipboardContents& contents) override;
    std::optional<qint64> keep(const ClipboardContents& contents) override;
    void handOver() override;
    // "Wayland data control", with the protocol's global once connected.
    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString failure() override;

    static constexpr std::chrono::milliseconds patience { 300 };
    static constexpr std::chrono::milliseconds answerLimit { 1000 };
    static constexpr std::chrono::milliseconds sendPatience { 2000 };
    static constexpr int sendLimit = 16;

private:
    [[nodiscard]] QStringList keeperArguments() const;

    Selection m_selection;
    std::shared_ptr<Connection> m_connection;
    const QString m_keeper;
    // What our last write put on the selection, and the change count it
    // answered: still ours while the count has not moved.
    std::mutex m_mutex;
    ClipboardContents m_written; // guarded by m_mutex
    std::optional<qint64> m_writtenChange; // guarded by m_mutex
};

} // namespace veltrin::platform
