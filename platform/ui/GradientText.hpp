#pragma once
// A line of plain text filled with a linear gradient of `colors` (evenly
// spaced) from its left to its right edge, tilted by `angle` degrees: the
// gradient text the software scene graph cannot draw. The font is set by
// `pixelSize` and `weight` over the type scale (TypeScale). Text is drawn as
// given, never as markup. Main thread.

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>

namespace veltrin::platform {

class GradientText : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER m_text NOTIFY changed)
    Q_PROPERTY(QList<QColor> colors MEMBER m_colors NOTIFY changed)
    Q_PROPERTY(double pixelSize MEMBER m_pixelSize NOTIFY changed)
    Q_PROPERTY(int weight MEMBER m_weight NOTIFY changed)
    Q_PROPERTY(double angle MEMBER m_angle NOTIFY changed)
public:
    explicit GradientText(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void resize();

    QString m_text;
    QList<QColor> m_colors;
    double m_pixelSize = 13;
    int m_weight = 600; // QFont::DemiBold
    double m_angle = 0;
};

} // namespace veltrin::platform
