#pragma once
// A person's picture from the network (an inviter's, an account's), drawn
// to fill the item (scaled to cover it, centred) and clipped to a circle.
//
// - Only https addresses are read, and http ones on this machine (a local
//   service); anything else, a file or resource address included, is never
//   read (status none), so the view shows its placeholder.
// - The load sends no cookies and uses no cache, follows no redirect and
//   reads at most `largest` bytes; the image is decoded at the item's drawn
//   pixel size, never larger than it is drawn.
// - A missing address, a network error, a status other than 200 or a body
//   that is no image all end as failed and draw nothing; nothing is reported.
// - A new address (or size) starts a new load and cancels the one before.
//   Main thread.

// moc cannot parse the C++20 library headers the task layer brings in
// (<concepts>); it needs none of them.
#ifndef Q_MOC_RUN
#include "platform/concurrency/KeyedTask.hpp"
#endif

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <stop_token>

namespace veltrin {

class Portrait : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum class Status { none, loading, ready, failed };
    Q_ENUM(Status)

    static constexpr qsizetype largest = 8 * 1024 * 1024; // bytes

    explicit Portrait(QQuickItem* parent = nullptr);
    ~Portrait() override;

    [[nodiscard]] const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] bool ready() const { return m_status == Status::ready; }
    [[nodiscard]] const QImage& image() const { return m_image; }

    // Whether `url` may be read at all.
    [[nodiscard]] static bool reads(const QUrl& url);
    // `bytes` decoded to cover `pixels` (aspect kept); null when it is no image.
    [[nodiscard]] static QImage decoded(const QByteArray& bytes, QSize pixels);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reload();
    QCoro::Task<> load(QUrl url, QSize pixels, std::stop_token token);
    void setImage(const QImage& image, Status status);

    QUrl m_source;
    QImage m_image;
    Status m_status = Status::none;
    platform::KeyedTask m_load;
};

} // namespace veltrin
