#pragma once
// Keeps the main window centred while the reveal shows: centre() queues one
// centring on the main queue (after the page's pin has resized it), and every
// resize of a window named "settings" centres it again. Centring sets the
// window's frame so that it sits in the middle of its screen's whole geometry
// (not the part left by panels), on the primary screen when the window has
// none; without either nothing happens. Main thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class RevealWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
public:
    static inline const QString name = QStringLiteral("settings");

    explicit RevealWindow(QObject* parent = nullptr);

    [[nodiscard]] QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);

    // Centres the window on a later turn of the main queue.
    Q_INVOKABLE void centre();
    // Centres `window` on its screen now.
    static void centreNow(QWindow& window);

Q_SIGNALS:
    void windowChanged();

private:
    void resized();

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_width;
    QMetaObject::Connection m_height;
};

} // namespace veltrin
