/*
 * Loads a picture for an item and paints it as a circle. A new address or size leads to reload(),
 * which clears the image and starts load() as a keyed task; that fetches, decodes and hands the
 * result to setImage(), where image and status change together. A cancelled load leaves both
 * alone, since by then they belong to whatever replaced it.
 */
#include "ui/Portrait.hpp"

#include "platform/http/NetworkTransport.hpp"

#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace veltrin {

namespace {

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and looks up no names, so a host name other than
    // localhost gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

Portrait::Portrait(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

Portrait::~Portrait() = default;

bool Portrait::reads(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopback(url.host()));
}

QImage Portrait::decoded(const QByteArray& bytes, QSize pixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A format that cannot tell its size before decoding counts as no image here.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
        return {};
    if (pixels.isValid() && !pixels.isEmpty()) {
        // A 4000 × 2000 picture for 200 × 200 pixels is decoded at 400 × 200. Smaller pictures
        // keep their natural size, and paint() enlarges them.
        const QSize cover = natural.scaled(pixels, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < natural.width())
            reader.setScaledSize(cover);
    }
    return reader.read();
}

void Portrait::setSource(const QUrl& source)
{
    // Setting the same address again does nothing, so it does not retry a failed load.
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    reload();
}

void Portrait::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no new pixels.
    if (newGeometry.size() != oldGeometry.size())
        reload();
}

void Portrait::reload()
{
    // Outside a window the pixel ratio is taken as 2.
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 2.0;
    const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    if (!reads(m_source)) {
        // No run() follows on this path, so the earlier load has to be cancelled by hand.
        m_load.cancel();
        setImage({}, Status::none);
        return;
    }
    setImage({}, Status::loading);
    // The key joins address and pixel size, as either one changes what must be decoded.
    m_load.run(QVariant(m_source.toString() + u' ' + QString::number(pixels.width()) + u'x'
                   + QString::number(pixels.height())),
        [this, url = m_source, pixels](std::stop_token token) { return load(url, pixels, token); });
}

// Address and size are taken by value, because the coroutine outlives the call that starts it.
QCoro::Task<> Portrait::load(QUrl url, QSize pixels, std::stop_token token)
{
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Path and query stay percent-encoded, with the fragment dropped: "/a%20b?s=1".
    QString path = QString::fromUtf8(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment));
    if (path.isEmpty())
        path = QStringLiteral("/");
    platform::http::Request request { QStringLiteral("GET"), path, {} };
    platform::http::Exchange exchange;
    try {
        auto sending = platform::http::NetworkTransport::shared()->send(
            std::move(request), nullptr, origin, QStringLiteral("portrait"), token);
        exchange = co_await std::move(sending);
    } catch (const platform::http::TransportError&) {
        // After a cancellation the status already belongs to the newer state, so it must not turn
        // to failed.
        if (!token.stop_requested())
            setImage({}, Status::failed);
        co_return;
    }
    if (token.stop_requested())
        co_return;
    if (exchange.response.status != 200 || !exchange.body || exchange.body->bytes.size() > largest) {
        setImage({}, Status::failed);
        co_return;
    }
    const QImage image = decoded(exchange.body->bytes, pixels);
    setImage(image, image.isNull() ? Status::failed : Status::ready);
}

void Portrait::setImage(const QImage& image, Status status)
{
    // Assigned before the signal, so its handlers see the image that matches the status.
    m_image = image;
    if (m_status != status) {
        m_status = status;
        Q_EMIT statusChanged();
    }
    update();
}

void Portrait::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(boundingRect());
    painter->setClipPath(circle);
    // A 400 × 200 image in a 100 × 100 item is drawn 200 × 100 at x −50, cutting both sides
    // equally.
    const QSizeF cover = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover);
    painter->drawImage(target, m_image);
}

} // namespace veltrin
