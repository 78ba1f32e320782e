#pragma once
// The model of the window's own pop-up chooser: a list of choices, the id of
// the chosen one (owned by the caller, who sets it and is handed each pick),
// and whether the list is open.
//
// - The closed control shows the first choice whose id is the selection,
//   with its dot; when none matches (a stored device that is unplugged), the
//   first choice's name without a dot, and no row is checked; with no
//   choices, an empty text. The selection is left as it is until a pick.
// - Every row keeps a dot column while any choice has a dot.
// - open() opens the list with the chosen row highlighted (else the first);
//   Up and Down move the highlight, Return picks it; an outside press or
//   Escape closes the list without a pick. A pick hands the id to `picked`
//   and then closes the list.
// Main thread only.

#include "window/controls/Choice.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace veltrin {

class Dropdown final : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DropdownModel)
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(QString shownName READ shownName NOTIFY selectionChanged)
    Q_PROPERTY(bool showsDot READ showsDot NOTIFY selectionChanged)
    Q_PROPERTY(QColor shownDot READ shownDot NOTIFY selectionChanged)
    Q_PROPERTY(bool dotColumn READ dotColumn NOTIFY choicesChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, DetailRole, DotRole, HasDotRole, CheckedRole };

    using Picked = std::function<void(const QString& id)>;

    Dropdown(QList<Choice> choices, QString selection, Picked picked, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Choice>& choices() const { return m_choices; }
    void setChoices(const QList<Choice>& choices);
    [[nodiscard]] const QString& selection() const { return m_selection; }
    void setSelection(const QString& selection);

    [[nodiscard]] QString shownName() const;
    [[nodiscard]] bool showsDot() const;
    [[nodiscard]] QColor shownDot() const;
    [[nodiscard]] bool dotColumn() const;
    [[nodiscard]] bool isOpen() const { return m_isOpen; }
    [[nodiscard]] int highlighted() const { return m_highlighted; }

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void pick(int row);
    // Keys while open: -1 up, +1 down; choose() picks the highlighted row.
    Q_INVOKABLE void move(int by);
    Q_INVOKABLE void choose();

Q_SIGNALS:
    void selectionChanged();
    void choicesChanged();
    void isOpenChanged();
    void highlightedChanged();

private:
    [[nodiscard]] const Choice* chosen() const;
    void highlight(int row);

    QList<Choice> m_choices;
    QString m_selection;
    Picked m_picked;
    bool m_isOpen = false;
    int m_highlighted = -1; // a row while open, else -1
};

} // namespace veltrin
