#pragma once
// The metrics of a row's trailing control (the copy button of a history
// row): 22 points a side, corners of 6 points. A QML singleton of constants.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class Trailing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double height READ height CONSTANT)
    Q_PROPERTY(double corner READ corner CONSTANT)
public:
    static constexpr double side = 22; // points
    static constexpr double radius = 6; // points

    using QObject::QObject;

    [[nodiscard]] double height() const { return side; }
    [[nodiscard]] double corner() const { return radius; }
};

} // namespace veltrin
