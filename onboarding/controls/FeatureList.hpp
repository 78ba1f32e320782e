#pragma once
// The three features of the features page, the selected one open and
// highlighted. The selection belongs to the page (`selected`); a click on
// another row taps and selects it, a click on the selected row does nothing.
// The row under the pointer shows a hover background unless it is the
// selected one; a leave clears the hover only while it still names the row
// left, so a quick move from A to B ends on B whichever event comes first.
// Main thread only.

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace veltrin {

class FeatureList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding")
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(int hovered READ hoveredIndex NOTIFY hoveredChanged)

public:
    struct Item {
        QString title;
        QString subtitle;
        QString icon;
    };

    enum Role {
        titleRole = Qt::UserRole + 1,
        subtitleRole,
        iconRole,
        onRole,
        hoverOpacityRole,
        accessibleNameRole,
    };

    // The onboarding's three: silence, speed, the personal model.
    [[nodiscard]] static QList<Item> features();

    explicit FeatureList(QList<Item> items = features(), QObject* parent = nullptr);

    [[nodiscard]] int selected() const { return m_selected; }
    void setSelected(int selected);
    [[nodiscard]] std::optional<int> hovered() const { return m_hovered; }
    [[nodiscard]] int hoveredIndex() const { return m_hovered.value_or(-1); }

    Q_INVOKABLE void click(int row);
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void leave(int row);

    // Called on a click that changes the selection, before the change.
    std::function<void()> tapped;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void selectedChanged();
    void hoveredChanged();

private:
    void setHovered(std::optional<int> hovered);
    void changedAll();

    QList<Item> m_items;
    int m_selected = 0;
    std::optional<int> m_hovered;
};

} // namespace veltrin
