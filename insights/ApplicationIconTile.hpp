#pragma once
// Another application's icon as a small rounded tile: the icon scaled to fit
// (aspect kept) on the opaque card plate, or, when the store has no icon for
// the id (not prepared, empty, the other-apps id), the grid symbol on a
// tinted plate; corners of radius 0.267 × side; a soft shadow (black at 10%,
// 1 point down). The tile lies `margin` points inside the item so the shadow
// shows. Repaints when the store's entry for the id arrives. Main thread only.

#include "insights/AppIcons.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class ApplicationIconTile : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::AppIcons* icons READ icons WRITE setIcons NOTIFY changed)
    Q_PROPERTY(QString appId READ appId WRITE setAppId NOTIFY changed)
public:
    static constexpr double margin = 2; // points around the tile for its shadow

    // Follows the appearance of the engine that makes it.
    explicit ApplicationIconTile(QQuickItem* parent = nullptr);

    [[nodiscard]] AppIcons* icons() const { return m_icons; }
    void setIcons(AppIcons* icons);
    [[nodiscard]] QString appId() const { return m_id; }
    void setAppId(const QString& id);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

protected:
    void classBegin() override;

private:
    QPointer<AppIcons> m_icons;
    QMetaObject::Connection m_arrivals;
    QString m_id;
    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
