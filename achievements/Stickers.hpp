#pragma once
// The run's cache of sticker art, keyed by the emoji text. prepare() returns
// at once; the art of a batch is drawn one emoji after another on a pool
// thread (Qt 6 renders fonts into images on any thread) and arrives in
// `drawn` as one change, signalled by drawnChanged. The composition root makes the one instance and asks it, at
// start-up, for the emoji of the twelve rules.
//
// Contract
// - Main thread only (the drawing function runs where described above).
// - `drawn` only grows; art that arrives again for an emoji replaces the old.
// - An emoji is drawn by at most one batch at a time: a batch enters
//   `drawing` before its work starts and leaves it when its results are
//   merged, failed emoji included; a failed emoji has no entry and is drawn
//   again by the next prepare() that names it.

#include "achievements/StickerArt.hpp"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace veltrin {

class Stickers : public QObject {
    Q_OBJECT
public:
    using Art = std::shared_ptr<const StickerArt>;
    // Draws one emoji's art, or nothing; called off the main thread.
    using Draw = std::function<Art(const QString& emoji)>;

    explicit Stickers(QObject* parent = nullptr);
    // With another drawing of the art (tests).
    explicit Stickers(Draw draw, QObject* parent = nullptr);
    ~Stickers() override;

    [[nodiscard]] const QHash<QString, Art>& drawn() const { return m_drawn; }
    [[nodiscard]] const QSet<QString>& drawing() const { return m_drawing; }
    void prepare(const QStringList& emoji);

signals:
    void drawnChanged();

private:
    void add(const QHash<QString, Art>& art, const QSet<QString>& batch);

    Draw m_draw;
    QHash<QString, Art> m_drawn;
    QSet<QString> m_drawing;
};

} // namespace veltrin
