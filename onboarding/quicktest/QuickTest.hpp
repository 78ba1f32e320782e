#pragma once
// The quick dictation test at the end of the onboarding: a short list of
// phrases dictated one after the other with the real shortcut, each passed
// when the recognised text matches it letter for letter (case, accents,
// punctuation, spacing and digits never decide).
//
// - Records nothing itself: the quick-test view feeds it every new
//   Dictation::Answer through hear(); the onboarding reads `rights`, `shown`,
//   `stood` and isPassed().
// - Main thread only. Every setter notifies only on a real change.
// - Invariants: rights.size() <= phrases.size(); `shown` moves forward one
//   step at a time and only past a phrase that has a `rights` entry; `stood`
//   turns true only once `rights` covers every phrase.
//
// States of one run (transitions by the function named):
//   started (start)      rights empty, shown 0, stood false
//   waiting for a take   wrong outcomes come and go (hear, setWrong)
//   answered             rights gains the phrase's entry (hear)
//   next phrase          shown + 1 (advance)
//   stood                after the last phrase was answered (advance)

#include "dictation/Dictation.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin {

class QuickTest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding")
    Q_PROPERTY(QStringList phrases READ phrases NOTIFY phrasesChanged)
    Q_PROPERTY(QStringList rights READ rights NOTIFY rightsChanged)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(bool stood READ stood NOTIFY stoodChanged)
    Q_PROPERTY(bool isPassed READ isPassed NOTIFY isPassedChanged)

public:
    explicit QuickTest(QObject* parent = nullptr);

    // The phrases of the test, one per trial, in order.
    [[nodiscard]] const QStringList& phrases() const { return m_phrases; }
    // One kept (lower-cased, trimmed) heard text per phrase answered right;
    // entry i belongs to phrase i.
    [[nodiscard]] const QStringList& rights() const { return m_rights; }
    // The outcome of the last take that did not pass; none when there is
    // nothing to report. A `Words` outcome holds the kept text.
    [[nodiscard]] const std::optional<Dictation::Outcome>& wrong() const { return m_wrong; }
    void setWrong(const std::optional<Dictation::Outcome>& wrong);
    // Index of the phrase on show.
    [[nodiscard]] int shown() const { return m_shown; }
    // Dictation::job when the run started: only later jobs are judged.
    [[nodiscard]] int opened() const { return m_opened; }
    // Whether the last phrase was answered right and its line has played.
    [[nodiscard]] bool stood() const { return m_stood; }
    // Whether there are phrases and every one was answered right.
    [[nodiscard]] bool isPassed() const;

    // Begins a new run over `phrases`, judging only takes after `job`.
    void start(const QStringList& phrases, int job);
    // Judges one take; true when it passed the phrase that was due (chosen by
    // rights().size(), not by shown()).
    bool hear(const Dictation::Answer& answer);
    // Moves past the phrase on show once its right answer has been shown.
    void advance();

    // The text a take keeps: lower-cased (root locale), then trimmed at both
    // ends of punctuation and white space.
    [[nodiscard]] static QString kept(const QString& text);
    // What two texts are compared by: folded case- and diacritic-
    // insensitively, letters only.
    [[nodiscard]] static QString key(const QString& text);

Q_SIGNALS:
    void phrasesChanged();
    void rightsChanged();
    void wrongChanged();
    void shownChanged();
    void openedChanged();
    void stoodChanged();
    void isPassedChanged();

private:
    void setRights(const QStringList& rights);
    void setPhrases(const QStringList& phrases);
    void setShown(int shown);
    void setOpened(int opened);
    void setStood(bool stood);
    [[nodiscard]] bool invariantsHold() const;

    QStringList m_phrases;
    QStringList m_rights;
    std::optional<Dictation::Outcome> m_wrong;
    int m_shown = 0;
    int m_opened = 0;
    bool m_stood = false;
};

} // namespace veltrin
