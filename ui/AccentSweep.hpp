#pragma once
// A label seen only through a soft diagonal band that crosses it once, from
// the leading to the trailing edge, each time `trigger` changes (to another
// value; the value itself means nothing). Laid over a plain copy of the same
// text it makes a glint run across it. The band is 0.36 × the width, twice
// the height, tilted 10°, with a soft gradient edge (clear, opaque from 35 %
// to 65 %, clear); its phase runs 0 → 1 in 1 s on the curve (0.45, 0.05,
// 0.35, 1) and rests at 1, past the trailing edge, so before the first
// change nothing shows. A change during a sweep restarts it. Takes no
// pointer events and is not exposed to accessibility. Main thread; times on
// the media clock.

#include <QColor>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class AccentSweep : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(QString text MEMBER m_text NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY appearanceChanged)
    Q_PROPERTY(double pixelSize MEMBER m_pixelSize NOTIFY appearanceChanged)
    Q_PROPERTY(int weight MEMBER m_weight NOTIFY appearanceChanged)
    Q_PROPERTY(double phase READ phase NOTIFY phaseChanged)
public:
    static constexpr double sweepDuration = 1.0; // seconds
    static constexpr double bandFraction = 0.36; // of the content's width
    static constexpr double tiltRadians = 0.17453292519943295;

    explicit AccentSweep(QQuickItem* parent = nullptr);

    [[nodiscard]] int trigger() const { return m_trigger; }
    void setTrigger(int trigger);
    // The band's position now: 0 just before the leading edge, 1 just past
    // the trailing edge.
    [[nodiscard]] double phase() const;
    [[nodiscard]] double phaseAt(double mediaTime) const;

    // Paints the band's alpha over a W × H content at `phase`.
    static void paintBand(QPainter& painter, double width, double height, double phase);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void triggerChanged();
    void appearanceChanged();
    void phaseChanged();

private:
    int m_trigger = 0;
    std::optional<double> m_began; // media time of the running sweep
    QString m_text;
    QColor m_color = Qt::black;
    double m_pixelSize = 13;
    int m_weight = 600;
    QTimer m_frames;
};

} // namespace veltrin
