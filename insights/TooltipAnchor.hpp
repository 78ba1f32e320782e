#pragma once
// Marks its own area as a tooltip target of a page's TooltipHost: while
// `active` it publishes itself with its day or application to the host, and
// it withdraws when it turns inactive or goes away. Takes no pointer events.
// Main thread only.

#include "insights/TooltipHost.hpp"

#include <QDate>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class TooltipAnchor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::TooltipHost* host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(QDate day READ day WRITE setDay NOTIFY changed)
    Q_PROPERTY(QString appId READ appId WRITE setAppId NOTIFY changed)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY changed)
public:
    explicit TooltipAnchor(QQuickItem* parent = nullptr);
    ~TooltipAnchor() override;

    [[nodiscard]] TooltipHost* host() const { return m_host; }
    void setHost(TooltipHost* host);
    [[nodiscard]] QDate day() const { return m_day; }
    void setDay(const QDate& day);
    [[nodiscard]] QString appId() const { return m_appId; }
    void setAppId(const QString& id);
    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void changed();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    // Taken off the screen (a repeater drops its delegate and deletes it
    // later): an anchor that shows nowhere holds no card.
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void republish();

    QPointer<TooltipHost> m_host;
    QPointer<TooltipHost> m_published;
    QDate m_day;
    QString m_appId;
    bool m_active = false;
};

} // namespace veltrin
