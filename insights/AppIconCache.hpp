#pragma once
// The disk cache of other applications' names and icons: per application id
// a JSON record (name, modification date) and a 96 × 96 PNG of its icon, in
// files named by the SHA-256 of the id. A record is rendered again only when
// the application's entry or icon changed or its PNG is missing; files are
// never deleted.
//
// read() is blocking and never fails (every problem falls back to less
// information); AppIcons calls it on the cache's own serial queue.

#include "insights/AppIconPalette.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace veltrin {

namespace platform {
class DesktopEntries;
}

class AppIconCache {
public:
    static constexpr int side = 96; // pixels of a stored icon

    struct Cached {
        QString name;
        std::optional<QDateTime> modified; // of the entry and icon when the icon was drawn
        std::optional<QByteArray> png; // never in the stored JSON; read from the PNG file
        std::optional<AppIconPalette::Sample> sample; // never stored; AppIcons fills it in

        [[nodiscard]] QByteArray toJson() const;
        // None unless "name" is a text; "modified" as seconds since 2001,
        // "png" as Base64 and "sample" are read when present.
        [[nodiscard]] static std::optional<Cached> fromJson(const QByteArray& json);
    };

    // `entries` must outlive the cache.
    AppIconCache(QString directory, const platform::DesktopEntries& entries);

    [[nodiscard]] const QString& directory() const { return m_directory; }
    [[nodiscard]] platform::SerialQueue& queue() { return m_queue; }

    // The record of `id`, from the cache or rendered from the installed
    // application (and then written).
    [[nodiscard]] Cached read(const QString& id) const;

    // 64 lower-case hex digits of the SHA-256 of the id's UTF-8 bytes.
    [[nodiscard]] static QString stem(const QString& id);

private:
    QString m_directory;
    const platform::DesktopEntries& m_entries;
    platform::SerialQueue m_queue;
};

} // namespace veltrin
