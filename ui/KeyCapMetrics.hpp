#pragma once
// The geometry and tint of one key cap, all following from its height h:
// horizontal padding h / 3.6 rounded half away from zero, corner radius
// h × 0.25, the pressed accent wash at 0.32 (dark) or 0.22 (light) while
// down and 0 otherwise, and a 1-point drop while down; dark or light as the
// appearance it follows. Main thread.

#include "platform/ui/FollowedAppearance.hpp"
#include <QColor>

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class KeyCapMetrics : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(bool down READ isDown WRITE setDown NOTIFY changed)
    Q_PROPERTY(double padding READ padding NOTIFY changed)
    Q_PROPERTY(double radius READ radius NOTIFY changed)
    Q_PROPERTY(double washOpacity READ washOpacity NOTIFY changed)
    Q_PROPERTY(double drop READ drop NOTIFY changed)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY changed)
public:
    // As QML makes it: following its engine's appearance.
    explicit KeyCapMetrics(QObject* parent = nullptr);
    explicit KeyCapMetrics(platform::Appearance& appearance, QObject* parent = nullptr);

    [[nodiscard]] double height() const { return m_height; }
    void setHeight(double height);
    [[nodiscard]] bool isDown() const { return m_down; }
    void setDown(bool down);

    [[nodiscard]] double padding() const;
    [[nodiscard]] double radius() const { return m_height * 0.25; }
    [[nodiscard]] double washOpacity() const { return m_down ? (m_appearance.isDark() ? 0.32 : 0.22) : 0.0; }
    [[nodiscard]] double drop() const { return m_down ? 1.0 : 0.0; }
    // The named label colour for the appearance.
    [[nodiscard]] QColor labelColor() const;

    void classBegin() override { m_appearance.begin(); }
    void componentComplete() override { }

Q_SIGNALS:
    void changed();

private:
    double m_height = 20; // points
    bool m_down = false;
    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
