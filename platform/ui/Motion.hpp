#pragma once
// The QML singleton "Motion" of "Veltrin.Platform.Ui": the easing curves as
// `easing.bezierCurve` lists, the views' symbols as glyphs, and type sizes.
// Constant values; main thread.

#include <QFont>
#include <QList>
#include <QObject>

namespace veltrin::platform {

class Motion : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<qreal> easeOut READ easeOut CONSTANT)
    Q_PROPERTY(QList<qreal> easeIn READ easeIn CONSTANT)
    Q_PROPERTY(QList<qreal> easeInOut READ easeInOut CONSTANT)
    Q_PROPERTY(QList<qreal> sweep READ sweep CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] QList<qreal> easeOut() const;
    [[nodiscard]] QList<qreal> easeIn() const;
    [[nodiscard]] QList<qreal> easeInOut() const;
    [[nodiscard]] QList<qreal> sweep() const;

    Q_INVOKABLE [[nodiscard]] QString symbol(const QString& name) const;
    Q_INVOKABLE [[nodiscard]] QFont symbolFont(double pixels) const;
    Q_INVOKABLE [[nodiscard]] QFont typeFont(double pixels, int weight) const;
};

} // namespace veltrin::platform
