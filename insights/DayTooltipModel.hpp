#pragma once
// The day tooltip: "Time dictated", the day's date, its total time (takes
// without an application included) and one row per application with
// dictated seconds, most first; from six applications on, five rows and a
// sixth "N more apps" row summing the rest. `times` holds every row's time
// text so their time columns line up. Main thread only.

#include "insights/AppIcons.hpp"
#include "insights/Usage.hpp"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class DayTooltipModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tooltip host")
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(double seconds READ seconds NOTIFY changed)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QStringList times READ times NOTIFY changed)
public:
    static constexpr int shown = 5; // rows before the rest is summed

    struct Row {
        QString id; // empty for the summary row
        QString name;
        Usage usage;
        double share = 0;
    };

    explicit DayTooltipModel(const AppIcons& icons, QObject* parent = nullptr);

    void setDay(const ActivityDay& day, const QString& locale = {});

    [[nodiscard]] QString dateText() const { return m_dateText; }
    [[nodiscard]] QString timeText() const { return m_total.time(); }
    [[nodiscard]] double seconds() const { return m_total.seconds; }
    [[nodiscard]] bool hasRows() const { return !m_rows.isEmpty(); }
    [[nodiscard]] const QList<Row>& rowList() const { return m_rows; }
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QStringList times() const;

Q_SIGNALS:
    void changed();

private:
    const AppIcons& m_icons;
    QString m_dateText;
    Usage m_total;
    QList<Row> m_rows;
};

} // namespace veltrin
