#pragma once
// The application tooltip: the application's (or, for the other-apps id,
// every application outside the all-time top ones) all-time time and
// whole-percent share, and its last 28 days as bars scaled against the
// peak day (at least one second), each at least 2 points of 35. Bars take
// the application's colour among the top ones, grey otherwise. Main thread.

#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class AppTooltipModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tooltip host")
    Q_PROPERTY(QString appId READ appId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(double seconds READ seconds NOTIFY changed)
    Q_PROPERTY(QString shareText READ shareText NOTIFY changed)
    Q_PROPERTY(double share READ share NOTIFY changed)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(QColor barColor READ barColor NOTIFY changed)
public:
    static constexpr int days = 28;
    static constexpr double chartHeight = 35; // points
    static constexpr double shortest = 2; // points

    explicit AppTooltipModel(const AppIcons& icons, QObject* parent = nullptr);

    void setApp(const QString& id, const Statistics& statistics, const QColor& accent);

    [[nodiscard]] QString appId() const { return m_id; }
    [[nodiscard]] QString name() const { return m_icons.name(m_id); }
    [[nodiscard]] QString timeText() const { return m_usage.time(); }
    [[nodiscard]] double seconds() const { return m_usage.seconds; }
    [[nodiscard]] double share() const { return m_share; }
    [[nodiscard]] QString shareText() const;
    [[nodiscard]] QVariantList bars() const;
    [[nodiscard]] const QList<double>& barHeights() const { return m_bars; }
    [[nodiscard]] QColor barColor() const { return m_color; }

Q_SIGNALS:
    void changed();

private:
    const AppIcons& m_icons;
    QString m_id;
    Usage m_usage;
    double m_share = 0;
    QList<double> m_bars;
    QColor m_color;
};

} // namespace veltrin
