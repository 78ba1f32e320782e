#pragma once
// The phrase line of the quick test: the phrase that is due as a pale ghost,
// the heard words typed over it piece by piece, a caret after them, and the
// note under it. A right answer settles into the accent gradient and then
// calls `stood`; a wrong one hides the ghost, types, waits, erases, brings
// the ghost back and asks to try again.
//
// - One line per phrase on show: the view makes a fresh line when the test's
//   `shown` moves, so the view state below starts anew with each phrase.
// - The ghost, the typed pieces (with the gradient laid over their glyphs
//   only) and the caret are painted here; the note row is QML's.
// - Two tasks run on the main thread, each restarted when its key changes:
//   the play task keyed on the phase, the caret task keyed on the phase
//   while not typing (on nothing while typing). Every pause is a sleep on
//   the continuous clock, and fades read that clock too, so tests run the
//   whole line on virtual time.
//
// Play (right): words = fitted(text); typing; 0.02 s; pieces appear one per
//   0.05 s; not typing; 0.04 s; the gradient fades in over 0.2 s; 0.95 s;
//   stood.
// Play (wrong): as above but the ghost hides at 0.02 s; after typing 0.64 s;
//   typing; pieces go one per 0.05 s (0.04 s after the last); not typing;
//   the ghost fades back over 0.25 s; 0.25 s; erased ("Try again").

// moc cannot parse the C++20 library headers the task layer brings in
// (<concepts>); it needs none of them.
#ifndef Q_MOC_RUN
#include "platform/concurrency/KeyedTask.hpp"
#endif
#include "ui/SceneTokens.hpp"

#include <QColor>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace veltrin {

class FrameTicker;

class TakeLine : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY phraseChanged)
    Q_PROPERTY(Kind phase READ phaseKind WRITE setPhaseKind NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseText READ phaseText WRITE setPhaseText NOTIFY phaseChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY tokensChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY tokensChanged)
    Q_PROPERTY(bool reduceMotion MEMBER m_reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(Note note READ note NOTIFY noteChanged)
    Q_PROPERTY(QString noteText READ noteText NOTIFY noteChanged)
    Q_PROPERTY(bool noteShowsKey READ noteShowsKey NOTIFY noteChanged)
    Q_PROPERTY(QColor noteColor READ noteColor NOTIFY tokensChanged)
    Q_PROPERTY(double textBaseline READ baseline CONSTANT)

public:
    enum class Kind { idle, listening, missed, wrong, right };
    Q_ENUM(Kind)
    enum class Note { none, hold, listening, again };
    Q_ENUM(Note)

    // What the line shows; `text` belongs to right (the rights entry) and
    // wrong (the heard text) only.
    struct Phase {
        Kind kind = Kind::idle;
        QString text;
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    static constexpr double width = 272; // the scene's width
    static constexpr double fontSize = 30;
    static constexpr double kern = -0.6;

    explicit TakeLine(QQuickItem* parent = nullptr);
    ~TakeLine() override;

    // The width of `text` as the line draws it.
    [[nodiscard]] static double measure(const QString& text);
    // Where the phrase starts so that it, with the caret, sits centred.
    [[nodiscard]] static double inset(const QString& phrase);
    // `text` cut to the room right of `inset` (whole graphemes, "…" added
    // when cut) and split into typing pieces: each run of non-space
    // characters with the spaces after it.
    [[nodiscard]] static QStringList fitted(const QString& text, double inset);

    [[nodiscard]] const QString& phrase() const { return m_phrase; }
    void setPhrase(const QString& phrase);
    [[nodiscard]] const Phase& phase() const { return m_phase; }
    void setPhase(const Phase& phase);
    [[nodiscard]] Kind phaseKind() const { return m_phase.kind; }
    void setPhaseKind(Kind kind);
    [[nodiscard]] const QString& phaseText() const { return m_phase.text; }
    void setPhaseText(const QString& text);
    [[nodiscard]] QColor accent() const { return m_tokens.accent; }
    void setAccent(const QColor& accent);
    [[nodiscard]] bool dark() const { return m_tokens.dark; }
    void setDark(bool dark);
    void setReduceMotion(bool on);
    [[nodiscard]] const SceneTokens& tokens() const { return m_tokens; }
    [[nodiscard]] QColor noteColor() const { return m_tokens.accentInk; }
    // The phrase's text baseline from the item's top.
    [[nodiscard]] static double baseline();

    [[nodiscard]] Note note() const;
    // The note's words ("Hold " before the key cap, "Listening…", "Try
    // again"); empty for none.
    [[nodiscard]] QString noteText() const;
    [[nodiscard]] bool noteShowsKey() const { return note() == Note::hold; }

    // View state, for the painting and for tests.
    [[nodiscard]] const QStringList& words() const { return m_words; }
    [[nodiscard]] int typed() const { return m_typed; }
    [[nodiscard]] bool typing() const { return m_typing; }
    [[nodiscard]] bool caret() const { return m_caret; }
    [[nodiscard]] bool settled() const { return m_settled; }
    [[nodiscard]] bool hidden() const { return m_hidden; }
    [[nodiscard]] bool erased() const { return m_erased; }

    // Opacities now, on the continuous clock.
    [[nodiscard]] double gradientOpacity() const;
    [[nodiscard]] double ghostOpacity() const;
    [[nodiscard]] double pieceOpacity(int index) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void phraseChanged();
    void phaseChanged();
    void tokensChanged();
    void reduceMotionChanged();
    void noteChanged();
    // Once a right answer has been played.
    void stood();

private:
    using Duration = std::chrono::nanoseconds;
    struct Fade {
        Duration at {}; // when it began, on the continuous clock
        double seconds = 0; // 0: no animation
    };

    void replay();
    void recaret();
    QCoro::Task<> playTask(Phase phase, std::stop_token token);
    QCoro::Task<> play(QString text, bool right, std::stop_token token);
    QCoro::Task<> caretTask(std::stop_token token);
    void setTyped(int typed);
    void setTyping(bool typing);
    void setCaret(bool caret);
    void setErased(bool erased);
    void setHidden(bool hidden, bool animated);
    void setSettled(bool settled);
    void changed();
    [[nodiscard]] bool animating() const;
    [[nodiscard]] Duration now() const;
    [[nodiscard]] static double progress(const Fade& fade, Duration now);

    QString m_phrase;
    Phase m_phase;
    SceneTokens m_tokens;
    bool m_reduceMotion = false;

    QStringList m_words;
    int m_typed = 0;
    bool m_typing = false;
    bool m_caret = true;
    bool m_settled = false;
    bool m_hidden = false;
    bool m_erased = false;
    Fade m_settledFade;
    Fade m_ghostFade;
    // Per piece: when it last came into view or left it.
    std::vector<Fade> m_pieceFades;
    Note m_note = Note::hold;

    platform::KeyedTask m_play;
    platform::KeyedTask m_caretBlink;
    std::unique_ptr<FrameTicker> m_ticker;
};

} // namespace veltrin
