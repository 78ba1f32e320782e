/*
 * Takes a snapshot of a clipboard and writes it back only while the clipboard's change count is
 * the one the caller expects. The snapshot itself is not altered after construction, so one can be
 * restored from a const reference or copied freely.
 */
#include "dictation/Clipboard.hpp"

#include <algorithm>

namespace veltrin {

const QList<QByteArray> Clipboard::secret { "org.nspasteboard.TransientType", "org.nspasteboard.ConcealedType" };
const QByteArray Clipboard::passwordManagerHint = "x-kde-passwordManagerHint";

Clipboard::Clipboard(QList<Item> items, qint64 change)
    : m_items(std::move(items))
    , m_change(change)
{
}

std::optional<Clipboard> Clipboard::take(platform::SystemClipboard& clipboard, const std::function<bool()>& stop)
{
    // Read before the contents: a copy made during the read leaves the snapshot with an older
    // count, so a later comparison rejects it.
    const qint64 change = clipboard.change();
    auto contents = clipboard.read(stop);
    if (!contents)
        return std::nullopt;
    // A clipboard without owner has no item; an owner always offers one.
    QList<Item> items;
    if (!contents->isEmpty())
        items.append(*contents);
    return Clipboard(std::move(items), change);
}

std::optional<qint64> Clipboard::restore(platform::SystemClipboard& clipboard, qint64 change) const
{
    // If our write returned 8 and the count now reads 9, someone has copied since and their
    // content stays.
    if (clipboard.change() != change)
        return std::nullopt;
    // The user's own copy, kept so that it outlives the program.
    return clipboard.keep(m_items.isEmpty() ? Item {} : m_items.first());
}

bool Clipboard::isSecret() const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), [](const Item& item) {
        return std::any_of(item.cbegin(), item.cend(), [](const platform::ClipboardEntry& entry) {
            // A marker type counts whatever its data; the hint counts only with exactly this
            // value.
            return secret.contains(entry.type) || (entry.type == passwordManagerHint && entry.data == "secret");
        });
    });
}

} // namespace veltrin
