#include "window/VocabularyPage.hpp"

#include "core/Vocabulary.hpp"
#include "platform/core/Defaults.hpp"

#include <QSet>

#include <algorithm>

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

// A kept word in the set of repeats. Qt's own string hash costs more than
// the rest of the cleaning together for short words; FNV-1a over the
// UTF-16 units (seeded by the table) is enough for a list the user typed.
struct Kept {
    QStringView word;
    friend bool operator==(Kept a, Kept b) { return a.word == b.word; }
    friend size_t qHash(Kept kept, size_t seed)
    {
        quint64 h = 14695981039346656037ull ^ seed;
        for (const QChar c : kept.word) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        return size_t(h);
    }
};

} // namespace

VocabularyPage::VocabularyPage(platform::Defaults& defaults, QObject* parent)
    : QAbstractListModel(parent)
    , m_defaults(defaults)
    , m_text(stored())
    , m_words(Vocabulary::words(m_text))
{
    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == Vocabulary::key && !m_keeping)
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
    qsizetype size = 0;
    for (const QString& entry : list)
        size += entry.size() + 1;
    QString joined;
    joined.reserve(size);
    QSet<Kept> kept;
    kept.reserve(list.size());
    for (const QString& entry : list) {
        const QStringView word = trimmed(entry);
        if (word.isEmpty())
            continue;
        const qsizetype before = kept.size();
        kept.insert(Kept { word }); // one look-up: a repeat leaves the set as it was
        if (kept.size() == before)
            continue;
        if (!joined.isEmpty())
            joined.append(QLatin1Char('\n'));
        joined.append(word);
    }
    return joined;
}

bool VocabularyPage::keep(const QStringList& list)
{
    const QString joined = normalised(list);
    if (joined == m_text)
        return false;
    m_keeping = true;
    const bool kept = m_defaults.store(Vocabulary::key, joined);
    m_keeping = false;
    if (kept)
        follow(joined);
    return kept;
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

bool VocabularyPage::followSmallChange(const QList<QStringView>& words)
{
    // The common change, one word edited, added or removed: the lists share
    // a head and a tail, and only a few words between them differ.
    constexpr qsizetype few = 4;
    const qsizetype shorter = std::min(m_words.size(), words.size());
    qsizetype head = 0;
    while (head < shorter && m_words[head] == words[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && m_words[m_words.size() - 1 - tail] == words[words.size() - 1 - tail])
        ++tail;
    const qsizetype went = m_words.size() - head - tail;
    const qsizetype came = words.size() - head - tail;
    if (went > few || came > few)
        return false;
    // A word that moves (between the changed ones and the rest) is a
    // reordering: the general path resets for it.
    const auto inRest = [&](QStringView word) {
        for (qsizetype i = 0; i < head; ++i) {
            if (words[i] == word)
                return true;
        }
        for (qsizetype i = words.size() - tail; i < words.size(); ++i) {
            if (words[i] == word)
                return true;
        }
        return false;
    };
    for (qsizetype i = head; i < head + came; ++i) {
        if (inRest(words[i]))
            return false;
        for (qsizetype j = head; j < head + went; ++j) {
            if (m_words[j] == words[i])
                return false;
        }
    }
    for (qsizetype j = head; j < head + went; ++j) {
        if (inRest(m_words[j]))
            return false;
    }
    if (went > 0) {
        beginRemoveRows({}, int(head), int(head + went - 1));
        m_words.remove(head, went);
        endRemoveRows();
    }
    if (came > 0) {
        beginInsertRows({}, int(head), int(head + came - 1));
        for (qsizetype i = head; i < head + came; ++i)
            m_words.insert(i, words[i].toString());
        endInsertRows();
    }
    return true;
}

void VocabularyPage::follow(const QString& text)
{
    m_text = text;
    // Views into the text: only the rows that come are made into strings.
    const QList<QStringView> words
        = text.isEmpty() ? QList<QStringView>() : QStringView(m_text).split(QLatin1Char('\n'));
    if (std::equal(words.begin(), words.end(), m_words.begin(), m_words.end()))
        return;
    if (followSmallChange(words))
        return;
    const auto reset = [&] {
        beginResetModel();
        m_words.clear();
        m_words.reserve(words.size());
        for (const QStringView word : words)
            m_words.append(word.toString());
        endResetModel();
    };
    const QSet<QStringView> coming(words.begin(), words.end());
    // Rows whose words went, from the back.
    for (qsizetype i = m_words.size() - 1; i >= 0; --i) {
        if (!coming.contains(m_words[i])) {
            beginRemoveRows({}, int(i), int(i));
            m_words.removeAt(i);
            endRemoveRows();
        }
    }
    // Rows whose words came, in place; a reordering of kept words resets.
    const QSet<QString> staying(m_words.begin(), m_words.end());
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i < m_words.size() && m_words[i] == words[i])
            continue;
        if (staying.contains(words[i].toString())) {
            reset();
            return;
        }
        beginInsertRows({}, int(i), int(i));
        m_words.insert(i, words[i].toString());
        endInsertRows();
    }
    if (m_words.size() != words.size())
        reset();
}

} // namespace veltrin
