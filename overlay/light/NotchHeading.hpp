#pragma once
// The small upper-case heading of the chin: the heading font with its
// kerning, in a colour three quarters the tint and one quarter white
// (mixed in OKLab), and while the glint runs (0 < glint < 1) a white band
// sweeping across it, masked by the letters. A painted item, since the
// software scene graph cannot mask a gradient by text. Main thread.

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class NotchHeading : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
    Q_PROPERTY(double glint READ glint WRITE setGlint NOTIFY glintChanged)

public:
    explicit NotchHeading(QQuickItem* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    [[nodiscard]] double glint() const { return m_glint; }
    void setGlint(double glint);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void tintChanged();
    void glintChanged();

private:
    QString m_text;
    QColor m_tint = Qt::white;
    double m_glint = 0;
};

} // namespace veltrin
