/*
 * Answers for an application's name and icon from a stored JSON record and PNG, and draws the icon
 * anew when they no longer match the installed entry. read() loads the stored pair, compares its
 * date with the entry's, and returns it if both agree; otherwise render() makes the icon and both
 * files are written. When the application or its icon cannot be had, the stored record or a bare
 * name is returned instead.
 */
#include "insights/AppIconCache.hpp"

#include "platform/desktop/DesktopEntries.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace veltrin {
namespace {

constexpr double epoch2001 = 978307200;

// Keeps milliseconds as a fraction: 1.5 stands for 1500 ms after the start of 2001. from2001()
// rounds to whole milliseconds, so a date read back compares equal to the one stored.
double since2001(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - epoch2001;
}

QDateTime from2001(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + epoch2001) * 1000));
}

// QSaveFile writes to a temporary file and replaces the target in commit(), so a reader finds the
// old content or the whole new one. A failed open or short write skips the commit and leaves the
// old file.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The icon file drawn into side × side pixels; null when it is no image.
QImage render(const QString& path)
{
    const auto bytes = platform::readRegularFile(path, platform::DesktopEntries::maximumFileSize);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    if (reader.format() == "svg")
        reader.setScaledSize(QSize(AppIconCache::side, AppIconCache::side));
    const QImage icon = reader.read();
    if (icon.isNull())
        return {};
    QImage drawn(AppIconCache::side, AppIconCache::side, QImage::Format_ARGB32_Premultiplied);
    if (drawn.isNull())
        return {};
    // A new QImage has undefined pixels, and the icon's transparent parts would let them show
    // through.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, AppIconCache::side, AppIconCache::side), icon);
    return drawn;
}

} // namespace

QByteArray AppIconCache::Cached::toJson() const
{
    QJsonObject object { { QStringLiteral("name"), name } };
    if (modified)
        object.insert(QStringLiteral("modified"), since2001(*modified));
    if (png)
        object.insert(QStringLiteral("png"), QString::fromLatin1(png->toBase64()));
    if (sample)
        object.insert(QStringLiteral("sample"), sample->toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AppIconCache::Cached> AppIconCache::Cached::fromJson(const QByteArray& json)
{
    // Text that does not parse gives an empty object, which then fails the name test. A missing
    // "modified" is accepted, but one of another type, null included, rejects the record; a "png"
    // or "sample" of the wrong type is just left out.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("name")).isString())
        return std::nullopt;
    Cached cached { object.value(QStringLiteral("name")).toString(), {}, {}, {} };
    if (const QJsonValue modified = object.value(QStringLiteral("modified")); modified.isDouble())
        cached.modified = from2001(modified.toDouble());
    else if (!modified.isUndefined())
        return std::nullopt;
    if (const QJsonValue png = object.value(QStringLiteral("png")); png.isString())
        cached.png = QByteArray::fromBase64(png.toString().toLatin1());
    if (const QJsonValue sample = object.value(QStringLiteral("sample")); sample.isObject())
        cached.sample = AppIconPalette::Sample::fromJson(sample.toObject());
    return cached;
}

AppIconCache::AppIconCache(QString directory, const platform::DesktopEntries& entries)
    : m_directory(std::move(directory))
    , m_entries(entries)
    , m_queue(QStringLiteral("insights.icons"))
{
}

QString AppIconCache::stem(const QString& id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

AppIconCache::Cached AppIconCache::read(const QString& id) const
{
    // An id from another program's window becomes a file name only when it is a plain one.
    if (!platform::DesktopEntries::isLookupSafe(id))
        return { id, {}, {}, {} };
    const QString base = m_directory + QLatin1Char('/') + stem(id);
    const QString jsonPath = base + QStringLiteral(".json");
    const QString pngPath = base + QStringLiteral(".png");

    std::optional<Cached> cached;
    if (QFile file(jsonPath); file.open(QIODevice::ReadOnly))
        cached = Cached::fromJson(file.readAll());
    if (cached) {
        // The PNG file decides whether there is an icon, whatever the JSON says; without the file
        // the record counts as incomplete and is drawn again below.
        cached->png.reset();
        if (QFile file(pngPath); file.open(QIODevice::ReadOnly))
            cached->png = file.readAll();
    }

    const auto application = m_entries.application(id);
    if (!application)
        return cached.value_or(Cached { id, {}, {}, {} });
    // An invalid date becomes none, so that a record stored without a date still matches an entry
    // that has none.
    const std::optional<QDateTime> modified
        = application->modified.isValid() ? std::optional(application->modified) : std::nullopt;
    if (cached && cached->png && cached->modified == modified)
        return *cached;

    QString name = application->name;
    name.remove(QStringLiteral(".app"));
    const QImage drawn = application->icon ? render(*application->icon) : QImage();
    if (drawn.isNull())
        return cached.value_or(Cached { name, modified, {}, {} });

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !drawn.save(&buffer, "PNG"))
        return { name, modified, {}, {} };
    QDir().mkpath(m_directory);
    // The PNG goes first. If the process stops between the two writes, the old date stays in the
    // JSON and the icon is drawn again next time; the other order could pair the new date with the
    // old icon.
    writeAtomically(pngPath, png);
    writeAtomically(jsonPath, Cached { name, modified, {}, {} }.toJson());
    return { name, modified, png, {} };
}

} // namespace veltrin
