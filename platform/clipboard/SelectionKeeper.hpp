#pragma once
// The user's own clipboard contents served by a small process of ours, the
// keeper, so that they outlive the program however it ends (a quit, a
// signal, kill -9): the program owns nothing of them once the keeper has
// taken the selection, and the keeper serves them until another client
// takes the selection (or its display goes), then ends.
//
// The keeper is the program "veltrin-keeper" beside the running one. It is
// started with an argument list, never through a shell: the back end
// ("x11", "x11-handed" where a compositor hands the selection on, or
// "wayland"), the display's name and the selection ("clipboard" or
// "primary"). The contents go to it through a socket on its standard input
// and output, never through a file: for each (type, data) pair, the type's
// and then the data's size (four bytes each, little-endian) and bytes, up to
// the end of the input. It answers "owned" once the selection is its own,
// and leaves the program's session and process group first, so that nothing
// that ends the program ends it.
//
// hand() blocks its caller (any thread) until the keeper answers, at most
// `patience`; false (logged) when it could not be started or did not take
// the selection in time, and the caller writes the contents itself.

#include "platform/clipboard/SystemClipboard.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace veltrin::platform {

class SelectionKeeper {
public:
    // "veltrin-keeper" in the running program's folder.
    [[nodiscard]] static QString besideTheProgram();

    [[nodiscard]] static bool hand(const QString& program, const QStringList& arguments,
        const ClipboardContents& contents, std::chrono::milliseconds patience = std::chrono::seconds(2));

    // The keeper's side: the contents read from `fd` to its end; none when
    // they are cut short or a size is out of bounds.
    [[nodiscard]] static std::optional<ClipboardContents> receive(int fd);

    // Bounds of what a keeper takes: a type's name, and all the data.
    static constexpr quint32 longestType = 4096;
    static constexpr qint64 mostData = qint64(1) << 30;
};

} // namespace veltrin::platform
