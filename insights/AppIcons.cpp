/*
 * Serves names, trimmed icons and colours from one in-memory table that prepare() fills. For each
 * new id the disk read, decode and colour sample run on the cache's queue, then the coroutine
 * resumes to trim the icon, store the entry and emit changed(). The getters never start a load: an
 * id that has no entry yet yields itself as its name, a null image, and no sample for its colour.
 */
#include "insights/AppIcons.hpp"

#include "insights/Statistics.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/core/Paths.hpp"
#include "ui/AppIcon.hpp"

#include <QPainter>

namespace veltrin {
namespace {

constexpr int side = AppIconCache::side;

// The application's own icon, in its colours as the desktop shows it.
QImage ownIcon()
{
    return AppIcon::render(side);
}

} // namespace

AppIcons::AppIcons(const platform::DesktopEntries& entries, QString cacheDirectory, QObject* parent)
    : QObject(parent)
    , m_cache(std::move(cacheDirectory), entries)
    , m_own(trimmed(ownIcon()))
{
}

QString AppIcons::cacheFolder()
{
    return platform::Paths::caches() + QStringLiteral("/Veltrin/AppIcons");
}

QCoro::Task<> AppIcons::prepare(QList<QString> ids)
{
    for (const QString& id : ids) {
        // An entry is stored even when no icon was found, so such an id is not looked up again.
        if (id.isEmpty() || m_entries.contains(id) || m_loading.contains(id))
            continue;
        // Marked before the co_await, so a prepare() that runs during the suspension does not load
        // the id a second time.
        m_loading.insert(id);
        auto load = [cache = &m_cache, id] {
            AppIconCache::Cached cached = cache->read(id);
            if (cached.png) {
                const QImage decoded = QImage::fromData(*cached.png);
                // A PNG that does not decode leaves the sample empty, and the image below stays
                // null.
                cached.sample = decoded.isNull() ? std::nullopt : AppIconPalette::sample(decoded);
            }
            return cached;
        };
        const AppIconCache::Cached cached = co_await platform::runOn(m_cache.queue(), std::move(load));
        QImage image;
        if (cached.png) {
            const QImage decoded = QImage::fromData(*cached.png);
            if (!decoded.isNull())
                image = trimmed(decoded);
        }
        // Nothing suspends from here to the signal, so a slot of changed() already finds the entry
        // and no longer sees the id as loading.
        m_entries.insert(id, { cached.name, image, cached.sample });
        m_loading.remove(id);
        emit changed(id);
    }
}

QString AppIcons::name(const QString& id) const
{
    if (id == AppUsage::otherID)
        return QStringLiteral("Other Apps");
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? id : it->name;
}

QImage AppIcons::image(const QString& id) const
{
    if (id == own)
        return m_own;
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? QImage() : it->image;
}

QHash<QString, QColor> AppIcons::colors(const QList<QString>& ids, const QColor& accent) const
{
    QList<QString> list;
    for (const QString& id : ids) {
        if (!id.isEmpty() && id != AppUsage::otherID)
            list.append(id);
    }
    QHash<QString, AppIconPalette::Sample> samples;
    for (const QString& id : list) {
        if (const auto it = m_entries.find(id); it != m_entries.end() && it->sample)
            samples.insert(id, *it->sample);
    }
    // The leading ids are assigned by themselves first, and that result is handed to the second
    // pass over the full list, so the later ids choose after them.
    const auto first = AppIconPalette::assign(list.mid(0, Statistics::ribboned), samples, accent);
    const auto all = AppIconPalette::assign(list, samples, accent, first);
    QHash<QString, QColor> result;
    for (auto it = all.begin(); it != all.end(); ++it)
        result.insert(it.key(), AppIconPalette::color(it.value()));
    // The other-apps id was left out of the list above, so it takes no palette colour from an
    // application.
    result.insert(AppUsage::otherID, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    return result;
}

QImage AppIcons::trimmed(const QImage& image)
{
    if (image.isNull())
        return image;
    QImage drawn(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (drawn.isNull())
        return image;
    // A new QImage has uninitialised pixels; without the fill, stray alpha could count as icon
    // below.
    drawn.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixels are read.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, side, side), image);
    }
    // The bounds start inverted, so the first opaque pixel sets all four, and right stays -1 when
    // there is none.
    int left = side, top = side, right = -1, bottom = -1;
    for (int y = 0; y < side; ++y) {
        const uchar* row = drawn.constScanLine(y);
        for (int x = 0; x < side; ++x) {
            // Alpha is the fourth byte of each pixel: x = 10 reads byte 43. Fainter pixels, such
            // as a soft shadow, do not widen the box.
            if (row[x * 4 + 3] >= 192) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return image;
    // The bounds are inclusive, hence the + 1: left 8 and right 87 give a width of 80.
    return drawn.copy(left, top, right - left + 1, bottom - top + 1);
}

} // namespace veltrin
