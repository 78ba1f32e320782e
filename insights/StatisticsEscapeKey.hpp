#pragma once
// Lets Escape dismiss what a statistics view shows: while `active`, an event
// filter on the item's own window swallows a key press of Escape (whatever
// the modifiers) and emits dismissed(); other keys and other windows pass on.
// The filter exists only while active and the item is in a window. The item
// takes no pointer events. Main thread only.

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class StatisticsEscapeKey : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    explicit StatisticsEscapeKey(QQuickItem* parent = nullptr);
    ~StatisticsEscapeKey() override;

    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);
    // Whether the filter is installed on a window.
    [[nodiscard]] bool isWatching() const { return m_watched != nullptr; }

Q_SIGNALS:
    void activeChanged();
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void rewatch(QQuickWindow* window);

    bool m_active = false;
    QPointer<QQuickWindow> m_watched;
};

} // namespace veltrin
