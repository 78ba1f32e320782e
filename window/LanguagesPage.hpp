#pragma once
// The Languages page: one switch per language the catalogue's speech models
// serve, sorted by English name, each on while the language is picked.
//
// Contract
// - A list model, one row a language: `code`, `title` (the native name),
//   `subtitle` (the English name, empty when it equals the native name),
//   `on` (picked) and `enabled` (false only for the one picked language of a
//   list of one, so the list never empties through it). Unknown stored codes
//   count as no language: none on, none disabled.
// - set(row, on): the picked list (the stored one, else the desktop's
//   preferred languages) with the language added last, or without it, the
//   others keeping their order; stored comma-joined under
//   "spokenLanguages", then the routing settles once. A write that changes
//   nothing (turning on a picked language) stores and settles nothing.
// - Rows follow the stored list, also when another writer (the onboarding)
//   changes it.
// Main thread; the defaults and the catalogue outlive the page.

#include "core/SpokenLanguage.hpp"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace veltrin {

class Catalog;

namespace platform {
class Defaults;
}

class LanguagesPage final : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(LanguagesModel)
    QML_UNCREATABLE("made by the application")
public:
    enum Role { CodeRole = Qt::UserRole + 1, TitleRole, SubtitleRole, OnRole, EnabledRole };

    struct World {
        platform::Defaults& defaults;
        const Catalog& catalog;
        std::function<void()> settle; // the routing's
    };

    explicit LanguagesPage(World world, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The picked languages as the switches show them.
    [[nodiscard]] QList<SpokenLanguage> picked() const;
    // The switch of `row` set to `on`.
    Q_INVOKABLE void set(int row, bool on);

    // The English name when it says more than the native one; else empty.
    [[nodiscard]] static QString subtitle(const SpokenLanguage& language);

private:
    void reread();

    World m_world;
    struct Row {
        SpokenLanguage language;
        QString title;
        QString subtitle;
    };
    QList<Row> m_rows; // fixed for the page
    QList<SpokenLanguage> m_picked;
};

} // namespace veltrin
