#pragma once
// The Vocabulary page: the switch that lets favoured words reach
// recognition, and the list of those words, each editable, with a last row
// that adds one.
//
// Contract
// - `on` reads and writes "vocabularyOn" (on when absent); turning it off
//   keeps the words.
// - The list model holds the stored words ("vocabulary" split at line
//   feeds), one row a word (role `word`). Rows are keyed by word: a change
//   removes and inserts only the rows whose words went or came, so a row
//   being edited keeps its text and focus while others change.
// - keep(list): each entry trimmed of spaces and tabs at both ends (line
//   feeds and other whitespace stay), empty entries and later repeats
//   (case-sensitive) dropped, joined by line feeds; stored only when that
//   differs from the stored text; answers whether it stored.
// - edit(old, text): every entry equal to `old` replaced by `text`, kept;
//   add(text): the words followed by `text` (the new word goes last), kept;
//   remove(word): edit(word, "").
// Main thread; the defaults outlive the page.

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

namespace platform {
class Defaults;
}

class VocabularyPage final : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(VocabularyModel)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY onChanged)
public:
    enum Role { WordRole = Qt::UserRole + 1 };

    explicit VocabularyPage(platform::Defaults& defaults, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isOn() const;
    void setOn(bool on);
    [[nodiscard]] const QStringList& words() const { return m_words; }

    // What keep() would store for `list`.
    [[nodiscard]] static QString normalised(const QStringList& list);
    bool keep(const QStringList& list);
    Q_INVOKABLE bool edit(const QString& old, const QString& text);
    Q_INVOKABLE bool add(const QString& text);
    Q_INVOKABLE void remove(const QString& word);

Q_SIGNALS:
    void onChanged();

private:
    [[nodiscard]] QString stored() const;
    void reread();
    // The rows for the stored text `text`.
    void follow(const QString& text);
    // Follows a change of a few words between a shared head and tail by
    // removing and inserting only those rows; false (nothing done) otherwise.
    bool followSmallChange(const QList<QStringView>& words);

    platform::Defaults& m_defaults;
    QString m_text; // the stored text the rows follow
    QStringList m_words;
    bool m_keeping = false; // keep() is storing: it follows what it stored itself
};

} // namespace veltrin
