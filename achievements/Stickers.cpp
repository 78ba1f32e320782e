/*
 * Works out which art is neither drawn nor on its way, draws it on a pool thread and hands the
 * result back to the main thread. The worker holds copies of the batch and of the drawing
 * function, so the cache's own hash and set are changed on the main thread alone and need no lock.
 */
#include "achievements/Stickers.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace veltrin {

Stickers::Stickers(QObject* parent)
    : Stickers(&StickerArt::draw, parent)
{
}

Stickers::Stickers(Draw draw, QObject* parent)
    : QObject(parent)
    , m_draw(std::move(draw))
{
}

Stickers::~Stickers() = default;

void Stickers::prepare(const QStringList& emoji)
{
    QSet<QString> batch;
    QStringList order; // the batch in the list's order
    for (const QString& one : emoji) {
        if (m_drawn.contains(one) || m_drawing.contains(one) || batch.contains(one))
            continue;
        batch.insert(one);
        order.append(one);
    }
    if (batch.isEmpty())
        return;
    m_drawing.unite(batch);

    auto work = [self = QPointer(this), draw = m_draw, order, batch] {
        QHash<QString, Art> art;
        for (const QString& one : order) {
            if (Art drawn = draw(one))
                art.insert(one, std::move(drawn));
        }
        // Posted to the application, which outlives every cache; the cache
        // itself is only looked at on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, art, batch] {
                if (self)
                    self->add(art, batch);
            },
            Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start(std::move(work));
}

void Stickers::add(const QHash<QString, Art>& art, const QSet<QString>& batch)
{
    // Takes out the whole batch, not just the keys of art, so an emoji whose drawing gave nothing
    // can be asked for again.
    m_drawing.subtract(batch);
    for (auto it = art.begin(); it != art.end(); ++it)
        m_drawn.insert(it.key(), it.value());
    // Emitted even when the whole batch failed, since the drawing set has changed too.
    emit drawnChanged();
}

} // namespace veltrin
