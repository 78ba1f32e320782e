/*
 * Holds the state of one run of dictated phrases and judges every take against the phrase that is
 * due. start() resets a run, hear() turns an outcome into a new rights entry or a wrong outcome,
 * and advance() moves the phrase on show, so an answer can be recorded before the view moves on. A
 * heard text is stored in its kept() form and matched by its key() form. invariantsHold() ties the
 * list sizes, m_shown and m_stood together.
 */
#include "onboarding/quicktest/QuickTest.hpp"

#include "platform/text/Casing.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/text/Scalars.hpp"

#include <cassert>

namespace veltrin {

namespace {

namespace text = platform::text;

bool trims(char32_t scalar)
{
    return text::isPunctuation(text::generalCategory(scalar)) || text::isWhiteSpace(scalar);
}

} // namespace

QuickTest::QuickTest(QObject* parent)
    : QObject(parent)
{
}

bool QuickTest::isPassed() const
{
    return !m_phrases.isEmpty() && m_rights.size() == m_phrases.size();
}

void QuickTest::setWrong(const std::optional<Dictation::Outcome>& wrong)
{
    if (m_wrong == wrong)
        return;
    m_wrong = wrong;
    Q_EMIT wrongChanged();
}

void QuickTest::setPhrases(const QStringList& phrases)
{
    if (m_phrases == phrases)
        return;
    // isPassed() is computed from both lists, so its old value must be read before the assignment
    // to tell whether the change flips it.
    const bool passed = isPassed();
    m_phrases = phrases;
    Q_EMIT phrasesChanged();
    if (isPassed() != passed)
        Q_EMIT isPassedChanged();
}

void QuickTest::setRights(const QStringList& rights)
{
    if (m_rights == rights)
        return;
    const bool passed = isPassed();
    m_rights = rights;
    Q_EMIT rightsChanged();
    if (isPassed() != passed)
        Q_EMIT isPassedChanged();
}

void QuickTest::setShown(int shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

void QuickTest::setOpened(int opened)
{
    if (m_opened == opened)
        return;
    m_opened = opened;
    Q_EMIT openedChanged();
}

void QuickTest::setStood(bool stood)
{
    if (m_stood == stood)
        return;
    m_stood = stood;
    Q_EMIT stoodChanged();
}

void QuickTest::start(const QStringList& phrases, int job)
{
    // The rights first, so that old rights never stand against the new
    // phrases, not even for one notification.
    setRights({});
    setPhrases(phrases);
    setWrong(std::nullopt);
    setShown(0);
    setOpened(job);
    setStood(false);
    assert(invariantsHold());
}

bool QuickTest::hear(const Dictation::Answer& answer)
{
    // Takes from before the run are dropped: with m_opened at 1, job 1 is ignored and job 2 is
    // judged.
    if (m_opened >= answer.job)
        return false;
    if (m_rights.size() >= m_phrases.size())
        return false;
    const auto* words = std::get_if<Dictation::Words>(&answer.outcome);
    if (!words) {
        setWrong(answer.outcome);
        return false;
    }
    const QString heard = kept(words->text);
    // The number of right answers is the index of the phrase that is due, and the guard above
    // keeps it in range.
    if (key(heard) != key(m_phrases[m_rights.size()])) {
        setWrong(Dictation::Outcome { Dictation::Words { heard } });
        return false;
    }
    setRights(m_rights + QStringList { heard });
    setWrong(std::nullopt);
    assert(invariantsHold());
    return true;
}

void QuickTest::advance()
{
    if (m_shown < 0 || m_shown >= m_rights.size())
        return;
    // With two phrases, the first call moves m_shown from 0 to 1; the second leaves it at 1, still
    // a valid index, and sets m_stood.
    if (m_shown + 1 < m_phrases.size())
        setShown(m_shown + 1);
    else
        setStood(true);
    assert(invariantsHold());
}

QString QuickTest::kept(const QString& text)
{
    const QString lower = text::lowercased(text);
    // The bounds start crossed, so a text of nothing but punctuation and blanks yields an empty
    // string. For "Hi, you!" they end as 0 and 7: the inner comma stays, the final mark goes.
    qsizetype begin = lower.size();
    qsizetype end = 0;
    for (const text::Scalar scalar : text::Scalars(lower)) {
        if (trims(scalar.value))
            continue;
        begin = std::min(begin, scalar.offset);
        end = scalar.offset + scalar.length;
    }
    return begin < end ? lower.sliced(begin, end - begin) : QString();
}

QString QuickTest::key(const QString& text)
{
    const QString folded = text::folded(text, text::caseInsensitive | text::diacriticInsensitive);
    QString letters;
    letters.reserve(folded.size());
    for (const text::Scalar scalar : text::Scalars(folded)) {
        if (text::isLetter(text::generalCategory(scalar.value)))
            letters.append(QStringView(folded).sliced(scalar.offset, scalar.length));
    }
    return letters;
}

bool QuickTest::invariantsHold() const
{
    return m_rights.size() <= m_phrases.size() && m_shown >= 0 && (m_phrases.isEmpty() || m_shown < m_phrases.size())
        && m_shown <= m_rights.size() && (!m_stood || m_rights.size() == m_phrases.size());
}

} // namespace veltrin
