#pragma once
// Whether one of the program's own menus is open: menus call begin() when
// they open and end() when they close; history rows watch it so a row whose
// context menu took the pointer away keeps its hover look until the menu
// closes. The composition root makes one. Main thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class MenuTracking : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")
public:
    using QObject::QObject;

    Q_INVOKABLE void begin() { Q_EMIT began(); }
    Q_INVOKABLE void end() { Q_EMIT ended(); }

Q_SIGNALS:
    void began();
    void ended();
};

} // namespace veltrin
