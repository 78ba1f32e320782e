#pragma once
// One clickable spot of the notch window: a transparent item over the offer's
// button or the cancel cross that turns pointer and accessibility presses
// into `activated()` and reports hover and press to its NotchButton. The
// window takes input only where such areas are placed, so clicks elsewhere
// reach the application below.
//
// A press counts only when the button was interactive at the press, and acts
// once on a release inside; `pressed` is false after every release. Main
// thread; the button must outlive the area.

#include "overlay/NotchButton.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class NotchHitArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label NOTIFY buttonChanged)
    Q_PROPERTY(QString help READ help NOTIFY buttonChanged)

public:
    explicit NotchHitArea(QQuickItem* parent = nullptr);

    [[nodiscard]] NotchButton* button() const { return m_button; }
    void setButton(NotchButton* button);
    [[nodiscard]] QString label() const;
    [[nodiscard]] QString help() const;

    // Puts the area over `rect`, in the coordinates of its parent (the notch
    // canvas), and brings `hovered` in line with a pointer already resting
    // there, since no enter event comes for it.
    void place(const QRectF& rect);

    // The accessibility press action: acts when the button is interactive
    // and reports whether it did.
    Q_INVOKABLE bool accessibilityPress();

signals:
    void activated();
    void buttonChanged();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    QPointer<NotchButton> m_button;
};

} // namespace veltrin
