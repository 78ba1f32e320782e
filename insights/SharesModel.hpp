#pragma once
// The "Apps" card of the insights page as a list model: one row per entry
// of the period's AppBreakdown (up to four applications, then always the
// other-apps row), with its name, time, share of the period's seconds, bar
// colour (grey without one), whether it is the hovered row and whether
// another row is (its bar then dims). The card keeps the height of the
// window's row count (33 points a row) while a day with fewer is on view.
// Rows are keyed by application id: a new period removes, moves and inserts
// rows and updates the ones that stay, so a view can carry each row over.
// Main thread only.

#include "insights/AppHover.hpp"
#include "insights/Usage.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class AppIcons;

class SharesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the insights page")
    Q_PROPERTY(bool empty READ isEmpty NOTIFY periodChanged)
    Q_PROPERTY(bool daySelected READ isDaySelected NOTIFY periodChanged)
    Q_PROPERTY(QString dayText READ dayText NOTIFY periodChanged)
    Q_PROPERTY(double minimumHeight READ minimumHeight NOTIFY periodChanged)
    Q_PROPERTY(double reservedHeight READ reservedHeight NOTIFY periodChanged)
    Q_PROPERTY(QString help READ help CONSTANT)
public:
    static constexpr double rowHeight = 33; // points
    static constexpr double emptyHeight = 96; // points
    static constexpr double barMinimum = 4; // points: a share above 0 shows at least a dot

    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        TimeRole,
        SecondsRole,
        ShareRole,
        PercentRole,
        ColorRole,
        HoveredRole,
        DimmedRole,
        DescriptionRole,
    };

    SharesModel(const AppIcons& icons, AppHover& hover, QObject* parent = nullptr);

    // The period on view, its colours, the window's row count and the day
    // picked on the heatmap (none: the whole window).
    void setPeriod(const AppBreakdown& breakdown, const QHash<QString, QColor>& colors, int rows,
        const std::optional<QDate>& day, const QString& locale = {});

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isEmpty() const { return m_breakdown.total.takes == 0; }
    [[nodiscard]] bool isDaySelected() const { return m_day.has_value(); }
    [[nodiscard]] QString dayText() const { return m_dayText; }
    [[nodiscard]] double minimumHeight() const { return m_rows * rowHeight; }
    // The list's height before padding: the empty text's 96 points, or the
    // window's rows.
    [[nodiscard]] double reservedHeight() const { return isEmpty() ? emptyHeight : minimumHeight(); }

    // The card title's help: how many applications are listed.
    [[nodiscard]] static QString help()
    {
        return QStringLiteral("Top %1 apps by time. Other Apps includes all remaining dictation.")
            .arg(AppBreakdown::listed);
    }
    // The share of one entry in the period's seconds.
    [[nodiscard]] double share(const AppUsage& app) const;
    // The bar's width on a track of `track` points.
    Q_INVOKABLE [[nodiscard]] static double barWidth(double share, double track);

Q_SIGNALS:
    void periodChanged();
    // The card's clear button: show the whole window again.
    void clearDayRequested();

public:
    Q_INVOKABLE void clearDay() { Q_EMIT clearDayRequested(); }

private:
    const AppIcons& m_icons;
    AppHover& m_hover;
    AppBreakdown m_breakdown;
    QHash<QString, QColor> m_colors;
    int m_rows = 0;
    std::optional<QDate> m_day;
    QString m_dayText;
};

} // namespace veltrin
