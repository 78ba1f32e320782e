#pragma once
// Other applications' display names, trimmed icons and icon colour samples,
// by application id (a desktop-file id), filled on demand from the disk
// cache, and the per-application colours of the insights.
//
// - Main thread only. The composition root makes the one store of the run.
// - An id goes from absent to loading to loaded and then stays for the run;
//   changed(id) is emitted when its entry arrives.
// - prepare() never fails; the cache's file work, rendering and sampling run
//   on the cache's serial queue, trimming and storing on the main thread.

#include "insights/AppIconCache.hpp"
#include "insights/AppIconPalette.hpp"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace veltrin {

class AppIcons final : public QObject {
    Q_OBJECT
public:
    static inline const QString own = QStringLiteral("app.veltrin"); // the program's own id

    struct Entry {
        QString name; // the display name, or the id when none was found
        QImage image; // trimmed; null without an icon
        std::optional<AppIconPalette::Sample> sample;
    };

    // `entries` must outlive the store; `cacheDirectory` is cacheFolder()
    // for the program's store.
    AppIcons(const platform::DesktopEntries& entries, QString cacheDirectory, QObject* parent = nullptr);

    // "Veltrin/AppIcons" in the user's caches folder.
    [[nodiscard]] static QString cacheFolder();

    // Loads each id that is not empty, not loaded and not loading; returns
    // when all of them are loaded.
    QCoro::Task<> prepare(QList<QString> ids);

    // "Other Apps" for the other-apps id, the loaded name, else the id.
    [[nodiscard]] QString name(const QString& id) const;
    // The program's own icon for its own id, the loaded icon, else null.
    [[nodiscard]] QImage image(const QString& id) const;
    // A distinct palette colour per application (the first four choose
    // first), away from the accent's hue; grey for the other-apps id.
    [[nodiscard]] QHash<QString, QColor> colors(const QList<QString>& ids, const QColor& accent) const;

    [[nodiscard]] const QHash<QString, Entry>& entries() const { return m_entries; }
    [[nodiscard]] const QSet<QString>& loading() const { return m_loading; }

    // The icon cut to its opaque part (alpha of at least 192 at 96 × 96);
    // returned whole when nothing is opaque.
    [[nodiscard]] static QImage trimmed(const QImage& image);

signals:
    void changed(const QString& id);

private:
    QHash<QString, Entry> m_entries;
    QSet<QString> m_loading;
    AppIconCache m_cache;
    QImage m_own;
};

} // namespace veltrin
