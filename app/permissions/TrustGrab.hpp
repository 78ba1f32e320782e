#pragma once
// The drag source laid over the trust guide's application row: a press
// starts a drag of the application bundle's file URL (text/uri-list, copy
// only) with the application's icon, 32 by 32, as its image. It takes the
// first click even though the panel never becomes active. Main thread only.

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class TrustGrab : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TrustGrab(QQuickItem* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace veltrin
