#pragma once
// A snapshot of the desktop's clipboard: its items (on X11 at most one, a
// list of (type, data) pairs in the owner's order) and the clipboard's change
// count when the snapshot began. A secret snapshot (a password manager's
// copy) is never put back.

#include "platform/clipboard/SystemClipboard.hpp"

#include <QList>

#include <functional>
#include <optional>

namespace veltrin {

class Clipboard {
public:
    using Item = platform::ClipboardContents;

    Clipboard(QList<Item> items, qint64 change);

    // Takes a snapshot of `clipboard`; none when `stop` says so before it has
    // read every type, or when the clipboard could not be read (no snapshot
    // is better than an empty one put back over the user's clipboard).
    [[nodiscard]] static std::optional<Clipboard> take(
        platform::SystemClipboard& clipboard, const std::function<bool()>& stop = [] { return false; });

    // Puts the snapshot back when the clipboard's change count is still
    // `change`, and returns the new one; none when it changed, or the write failed.
    std::optional<qint64> restore(platform::SystemClipboard& clipboard, qint64 change) const;

    // Any pair of a marker type, or a password manager's hint saying "secret".
    [[nodiscard]] bool isSecret() const;

    [[nodiscard]] const QList<Item>& items() const { return m_items; }
    [[nodiscard]] qint64 change() const { return m_change; }

    // The marker types a transient or concealed copy carries.
    static const QList<QByteArray> secret;
    // The hint password managers put beside a copied secret.
    static const QByteArray passwordManagerHint;

    bool operator==(const Clipboard&) const = default;

private:
    QList<Item> m_items;
    qint64 m_change;
};

} // namespace veltrin
