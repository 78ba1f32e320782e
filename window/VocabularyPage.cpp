#include "window/VocabularyPage.hpp"

#include "core/Vocabulary.hpp"
#include "platform/core/Defaults.hpp"

#include <QSet>

namespace veltrin {

namespace {

bool blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimmed(QStringView word)
{
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && blank(word[from]))
        ++from;
    while (to > from && blank(word[to - 1]))
        --to;
    return word.mid(from, to - from);
}

} // namespace

VocabularyPage::VocabularyPage(platform::Defaults& defaults, QObject* parent)
    : QAbstractListModel(parent)
    , m_defaults(defaults)
    , m_words(Vocabulary::words(stored()))
{
    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == Vocabulary::key)
            reread();
        else if (key == Vocabulary::favouring)
            Q_EMIT onChanged();
    });
}

int VocabularyPage::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_words.size());
}

QVariant VocabularyPage::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_words.size() || role != WordRole)
        return {};
    return m_words[index.row()];
}

QHash<int, QByteArray> VocabularyPage::roleNames() const
{
    return { { WordRole, "word" } };
}

bool VocabularyPage::isOn() const
{
    return Vocabulary::isOn(m_defaults);
}

void VocabularyPage::setOn(bool on)
{
    if (on == isOn())
        return;
    m_defaults.store(Vocabulary::favouring, on);
    Q_EMIT onChanged();
}

QString VocabularyPage::stored() const
{
    return m_defaults.string(Vocabulary::key).value_or(QString());
}

QString VocabularyPage::normalised(const QStringList& list)
{
    QString joined;
    QSet<QStringView> kept;
    kept.reserve(list.size());
    for (const QString& entry : list) {
        const QStringView word = trimmed(entry);
        if (word.isEmpty() || kept.contains(word))
            continue;
        kept.insert(word);
        if (!joined.isEmpty())
            joined.append(QLatin1Char('\n'));
        joined.append(word);
    }
    return joined;
}

bool VocabularyPage::keep(const QStringList& list)
{
    const QString joined = normalised(list);
    if (joined == stored())
        return false;
    if (!m_defaults.store(Vocabulary::key, joined))
        return false;
    follow(joined);
    return true;
}

bool VocabularyPage::edit(const QString& old, const QString& text)
{
    QStringList list = m_words;
    for (QString& word : list) {
        if (word == old)
            word = text;
    }
    return keep(list);
}

bool VocabularyPage::add(const QString& text)
{
    QStringList list = m_words;
    list.append(text);
    return keep(list);
}

void VocabularyPage::remove(const QString& word)
{
    (void)edit(word, QString());
}

void VocabularyPage::reread()
{
    follow(stored());
}

void VocabularyPage::follow(const QString& text)
{
    const QStringList words = Vocabulary::words(text);
    if (words == m_words)
        return;
    const QSet<QString> coming(words.begin(), words.end());
    // Rows whose words went, from the back.
    for (qsizetype i = m_words.size() - 1; i >= 0; --i) {
        if (!coming.contains(m_words[i])) {
            beginRemoveRows({}, int(i), int(i));
            m_words.removeAt(i);
            endRemoveRows();
        }
    }
    // Rows whose words came, in place; a reordering of kept words resets.
    QSet<QString> staying(m_words.begin(), m_words.end());
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i < m_words.size() && m_words[i] == words[i])
            continue;
        if (staying.contains(words[i])) {
            beginResetModel();
            m_words = words;
            endResetModel();
            return;
        }
        beginInsertRows({}, int(i), int(i));
        m_words.insert(i, words[i]);
        endInsertRows();
    }
    if (m_words.size() != words.size()) {
        beginResetModel();
        m_words = words;
        endResetModel();
    }
}

} // namespace veltrin
