#pragma once
// The rows of the history page's list, one per take in the order shown, each
// with its group (the section) and the take's row model. A row model is made
// the first time a view asks for it and kept while its take is listed, so a
// row scrolled away and back keeps its hover and copy state. A new list that
// only adds takes at either end or removes one is announced as that change,
// so a view keeps the rows it has laid out. Main thread only.

#include "insights/TimelineRowModel.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace veltrin {

class HistoryRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history page")
public:
    enum Role { identifierRole = Qt::UserRole + 1, sectionRole, rowRole };

    struct Row {
        QString id; // the take's store identifier
        QString section; // the group's key
        TimelineRowModel::Take take;
    };
    // Makes the row model of a take; the rows own what it gives.
    using MakeRow = std::function<TimelineRowModel*(const QString& id)>;

    explicit HistoryRows(QObject* parent = nullptr);

    void setMaker(MakeRow make) { m_make = std::move(make); }
    void assign(QList<Row> rows);

    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    // The take's row model, made now when it has none yet; none for a take not listed.
    [[nodiscard]] TimelineRowModel* row(const QString& id) const;
    // Whether a row model was made for the take.
    [[nodiscard]] bool hasRow(const QString& id) const { return m_made.contains(id); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    void restructure(const QList<Row>& rows);

    QList<Row> m_rows;
    MakeRow m_make;
    mutable QHash<QString, TimelineRowModel*> m_made; // children
};

} // namespace veltrin
