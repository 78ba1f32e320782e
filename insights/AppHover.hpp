#pragma once
// The insights page's hovered application row: an application id, the
// other-apps id, or none (empty). One per page; the share rows set it, the
// heatmap dims the days that do not match it. Main thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class AppHover : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the insights page")
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY idChanged)
public:
    using QObject::QObject;

    [[nodiscard]] QString id() const { return m_id; }
    // Emits only on a real change.
    void setId(const QString& id);

    // The pointer entered the row of `id`: it becomes the hovered one.
    Q_INVOKABLE void enter(const QString& id) { setId(id); }
    // The pointer left the row of `id`: none is hovered unless another row
    // took the hover first, so going straight from one row to the next ends
    // with the second hovered in either order of the two events.
    Q_INVOKABLE void leave(const QString& id);
    // enter() or leave(), as the pointer went.
    Q_INVOKABLE void pointer(const QString& id, bool inside) { inside ? enter(id) : leave(id); }

Q_SIGNALS:
    void idChanged();

private:
    QString m_id;
};

} // namespace veltrin
