#pragma once
// The insights page as a model: one Statistics value drawn as the all-time
// overview (four metric cards), the activity card (the window's time, the
// streak and the heatmap) and the application shares, with the two pieces of
// state the blocks share: the selected day (kept by the heatmap, the day
// filter of the shares) and the hovered application row.
//
// Reactions (none on the first statistics): a change of the selected day
// clears the hovered row (selectedDayChanged comes before any block changes,
// so a view can ease the blocks into the new day); new statistics drop a selected day that left the
// window, and clear the hovered row; a change of the time zone between two
// reads drops the selected day. The heatmap's shades follow the accent and
// the appearance.
// Main thread only; the window hands it every Statistics it reads.

#include "insights/AppHover.hpp"
#include "insights/AppIcons.hpp"
#include "insights/HeatmapModel.hpp"
#include "insights/MetricCard.hpp"
#include "insights/SharesModel.hpp"
#include "insights/Statistics.hpp"
#include "insights/TooltipHost.hpp"
#include "platform/ui/FollowedAppearance.hpp"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class InsightsPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window")
    Q_PROPERTY(veltrin::AppIcons* icons READ icons CONSTANT)
    Q_PROPERTY(veltrin::AppHover* hover READ hover CONSTANT)
    Q_PROPERTY(veltrin::HeatmapModel* heatmap READ heatmap CONSTANT)
    Q_PROPERTY(veltrin::SharesModel* shares READ shares CONSTANT)
    Q_PROPERTY(veltrin::TooltipHost* tooltips READ tooltips CONSTANT)
    Q_PROPERTY(veltrin::MetricCard* timeCard READ timeCard CONSTANT)
    Q_PROPERTY(veltrin::MetricCard* silentCard READ silentCard CONSTANT)
    Q_PROPERTY(veltrin::MetricCard* wordsCard READ wordsCard CONSTANT)
    Q_PROPERTY(veltrin::MetricCard* speedCard READ speedCard CONSTANT)
    Q_PROPERTY(QString windowTime READ windowTime NOTIFY statisticsChanged)
    Q_PROPERTY(QString streakText READ streakText NOTIFY statisticsChanged)
    Q_PROPERTY(double windowSeconds READ windowSeconds NOTIFY statisticsChanged)
    Q_PROPERTY(double streak READ streak NOTIFY statisticsChanged)
    Q_PROPERTY(bool streakHovered READ isStreakHovered WRITE setStreakHovered NOTIFY streakHoveredChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    Q_PROPERTY(QDate selectedDay READ selectedDate NOTIFY selectedDayChanged)
public:
    // `locale` is an ICU locale name for dates and numbers; empty means the
    // application's.
    InsightsPage(AppIcons& icons, platform::Appearance& appearance, QString locale = {}, QObject* parent = nullptr);

    void setStatistics(const Statistics& statistics);
    void setAccent(const QColor& accent);

    [[nodiscard]] const std::optional<Statistics>& statistics() const { return m_statistics; }
    [[nodiscard]] std::optional<QDate> selectedDay() const { return m_heatmap.selected(); }
    [[nodiscard]] QDate selectedDate() const { return m_heatmap.selectedDate(); }

    [[nodiscard]] AppIcons* icons() const { return &m_icons; }
    [[nodiscard]] AppHover* hover() { return &m_hover; }
    [[nodiscard]] HeatmapModel* heatmap() { return &m_heatmap; }
    [[nodiscard]] SharesModel* shares() { return &m_shares; }
    [[nodiscard]] TooltipHost* tooltips() { return &m_tooltips; }
    [[nodiscard]] MetricCard* timeCard() { return &m_time; }
    [[nodiscard]] MetricCard* silentCard() { return &m_silent; }
    [[nodiscard]] MetricCard* wordsCard() { return &m_words; }
    [[nodiscard]] MetricCard* speedCard() { return &m_speed; }
    [[nodiscard]] QString windowTime() const;
    [[nodiscard]] QString streakText() const;
    [[nodiscard]] double windowSeconds() const;
    [[nodiscard]] double streak() const { return m_statistics ? double(m_statistics->streak) : 0; }
    [[nodiscard]] bool isStreakHovered() const { return m_streakHovered; }
    void setStreakHovered(bool hovered);
    [[nodiscard]] QColor accent() const { return m_accent; }

Q_SIGNALS:
    void statisticsChanged();
    void streakHoveredChanged();
    void accentChanged();
    // Before the hovered row clears and the blocks show the new day.
    void selectedDayChanged();

private:
    void rebuild();
    void fillOverview();
    void relight();
    void recolour();

    AppIcons& m_icons;
    QString m_locale;
    AppHover m_hover;
    HeatmapModel m_heatmap;
    SharesModel m_shares;
    TooltipHost m_tooltips;
    MetricCard m_time, m_silent, m_words, m_speed;
    std::optional<Statistics> m_statistics;
    QByteArray m_zone; // the process's time zone at the last read
    bool m_streakHovered = false;
    QColor m_accent = QColor(255, 45, 85);
    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
