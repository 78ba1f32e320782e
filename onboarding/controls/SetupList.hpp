#pragma once
// The checklist of the permissions, packing and quick-test pages: one row per
// item; the current row is open (its explanation, its spinner, its action),
// finished rows show a check mark.
//
// - current: in a plain list the row `open` names (also one past the end,
//   which opens nothing); otherwise the first row that is not done, none
//   when all are (or there are none).
// - The highlight lies under the current row, or under the last row, faded
//   out, while there is no current row.
// - A row's action: its button when it has one, else its progress as a
//   percentage, else nothing; shown and usable only on the current row.
// - act(row) emits `acted` only for the current row's button.
// - Main thread only.

#include <QAbstractListModel>
#include <QLatin1StringView>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace veltrin {

class SetupList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding")
    Q_PROPERTY(bool plain READ plain CONSTANT)
    Q_PROPERTY(int current READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(int washUnder READ washUnder NOTIFY currentChanged)
    Q_PROPERTY(bool washShown READ washShown NOTIFY currentChanged)
    Q_PROPERTY(double minimumHeight READ minimumHeight CONSTANT)

public:
    struct Item {
        QString title;
        QString subtitle;
        QString icon;
        bool done = false;
        std::optional<QString> badge;
        bool working = false;
        std::optional<double> progress;
        std::optional<QString> button;
        friend bool operator==(const Item&, const Item&) = default;
    };

    enum class Action { none, button, progress };

    enum Role {
        titleRole = Qt::UserRole + 1,
        subtitleRole,
        iconRole,
        doneRole,
        badgeRole,
        workingRole,
        activeRole,
        symbolOpacityRole,
        spinnerOpacityRole,
        checkOpacityRole,
        actionRole, // "button", "progress" or ""
        buttonTextRole,
        progressTextRole,
        accessibleNameRole,
        accessibleValueRole,
    };

    static constexpr double spacing = 16;
    static constexpr double topPadding = 28;
    static constexpr double leastHeight = 218;
    static constexpr QLatin1StringView badgeHelp {
        "Lip reading understands English only for now. Out loud works in all your languages."
    };

    explicit SetupList(bool plain, QObject* parent = nullptr);

    [[nodiscard]] static std::optional<int> current(const QList<Item>& items, bool plain, std::optional<int> open);
    [[nodiscard]] static Action action(const Item& item);
    // "%.0f%%" of progress × 100: 0.4 is "40%".
    [[nodiscard]] static QString progressText(double progress);
    [[nodiscard]] static QString accessibleName(const Item& item, bool active);
    [[nodiscard]] static QString accessibleValue(const Item& item, bool active);

    [[nodiscard]] bool plain() const { return m_plain; }
    [[nodiscard]] const QList<Item>& items() const { return m_items; }
    void setItems(const QList<Item>& items);
    // The open row of a plain list; ignored otherwise.
    void setOpen(std::optional<int> open);
    [[nodiscard]] std::optional<int> current() const { return current(m_items, m_plain, m_open); }
    [[nodiscard]] int currentIndex() const { return current().value_or(-1); }
    [[nodiscard]] int washUnder() const;
    [[nodiscard]] bool washShown() const { return current().has_value(); }
    [[nodiscard]] double minimumHeight() const { return m_plain ? 0 : leastHeight; }

    Q_INVOKABLE void act(int row);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void currentChanged();
    void acted(int row);

private:
    bool m_plain;
    QList<Item> m_items;
    std::optional<int> m_open;
};

} // namespace veltrin
