#pragma once
// The top colour of a flow page's glow: the scene accent of `accent` mixed
// in OKLab into the page's base grey (0x1E1E1E in dark, white in light),
// 13 % in dark and 8 % in light. Main thread.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class PageGlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent MEMBER m_accent NOTIFY changed)
    Q_PROPERTY(bool dark MEMBER m_dark NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] QColor color() const { return of(m_accent, m_dark); }
    [[nodiscard]] static QColor of(const QColor& accent, bool dark);

Q_SIGNALS:
    void changed();

private:
    QColor m_accent { 255, 45, 85 };
    bool m_dark = false;
};

} // namespace veltrin
