#pragma once
// The spoken-language picker of the onboarding: one pill per language the
// catalogue's speech models know, the desktop's own languages first (under
// "From your computer", then a divider), the rest by their own names.
//
// - Keeps no choice of its own: the stored "spokenLanguages" is the only
//   truth. Every row reads it afresh; every toggle writes the whole list at
//   once through the defaults (a newly picked language goes first; turning
//   one off removes every entry of it and may leave the list empty).
// - While nothing is stored the desktop's languages show as chosen.
// - Rows: the preferred pills, the divider (only after a non-empty preferred
//   list), then the rest. The colours of each pill follow the stored accent
//   and `dark`.
// - The one state besides is the pill under the pointer: a leave clears it
//   only while it still names the pill left, so a quick move from A to B
//   ends on B whichever event comes first.
// - Main thread only.

#include "core/SpokenLanguage.hpp"
#include "ui/SceneTokens.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace veltrin {

namespace platform {
class Defaults;
}

class LanguageCloud : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding")
    Q_PROPERTY(bool showsHeader READ showsHeader CONSTANT)
    Q_PROPERTY(QString header READ header CONSTANT)
    Q_PROPERTY(double topPadding READ topPadding CONSTANT)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QString hovered READ hovered NOTIFY hoveredChanged)

public:
    enum Role {
        isDividerRole = Qt::UserRole + 1,
        codeRole,
        nativeRole,
        accessibleNameRole,
        tooltipRole,
        onRole,
        hoverRole,
        fillRole,
        washRole,
        borderRole,
        inkRole,
        plusRole,
        tickRole,
    };

    // `preferred` is what an absent setting means (the desktop's languages);
    // `rest` the other catalogue languages in the order they are shown.
    LanguageCloud(platform::Defaults& defaults, const Catalog& catalog, QList<SpokenLanguage> preferred,
        QList<SpokenLanguage> rest, QObject* parent = nullptr);
    // Over the desktop's preferred languages and rest(catalog).
    LanguageCloud(platform::Defaults& defaults, const Catalog& catalog, QObject* parent = nullptr);

    // The catalogue's languages that `preferred` lacks, in catalogue order,
    // then stably sorted by native name, case-insensitively in English
    // collation.
    [[nodiscard]] static QList<SpokenLanguage> rest(
        const QList<SpokenLanguage>& all, const QList<SpokenLanguage>& preferred);
    // rest() of the catalogue's languages and the desktop's.
    [[nodiscard]] static QList<SpokenLanguage> rest(const Catalog& catalog);

    [[nodiscard]] bool showsHeader() const { return !m_preferred.isEmpty(); }
    [[nodiscard]] static QString header() { return QStringLiteral("From your computer"); }
    [[nodiscard]] double topPadding() const { return showsHeader() ? 13 : 20; }
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] QString hovered() const { return m_hovered ? m_hovered->code() : QString(); }

    // The chosen languages now, as the setting gives them.
    [[nodiscard]] QList<SpokenLanguage> choice() const;

    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void leave(int row);

    // Called on every toggle, before the write: the tap feedback, joined by
    // the onboarding.
    std::function<void()> tapped;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void darkChanged();
    void hoveredChanged();

private:
    struct Row {
        std::optional<SpokenLanguage> language; // none for the divider
    };

    [[nodiscard]] SceneTokens tokens() const;
    void refresh();

    platform::Defaults& m_defaults;
    const Catalog& m_catalog;
    QList<SpokenLanguage> m_preferred;
    QList<Row> m_rows;
    std::optional<SpokenLanguage> m_hovered;
    bool m_dark = false;
};

} // namespace veltrin
