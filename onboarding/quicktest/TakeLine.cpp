/*
 * Paints a line that types heard words over a pale phrase and plays the ending for a right or a
 * wrong answer. A phase change goes through replay(), which restarts a coroutine that steps the
 * view state with timed pauses. The state setters stamp fades where one is due and call changed(),
 * which announces the note, asks for a repaint and keeps a frame ticker while a fade runs. A
 * second coroutine blinks the caret and restarts when typing starts or stops. paint() works out
 * opacities from the stamped fades and the clock, so no opacity is stored.
 */
#include "onboarding/quicktest/TakeLine.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/layers/TimingFunction.hpp"
#include "platform/text/Regex.hpp"
#include "platform/text/Words.hpp"
#include "platform/ui/Easing.hpp"
#include "platform/ui/TypeScale.hpp"
#include "ui/FrameTicker.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace veltrin {

namespace {

using namespace std::chrono_literals;

constexpr QChar ellipsis = u'\u2026';
constexpr double settleSeconds = 0.2;
constexpr double ghostSeconds = 0.25;
constexpr double pieceSeconds = 0.04;
constexpr double pieceFloor = 0.3; // a piece's opacity as it starts to come or finishes going

std::chrono::nanoseconds seconds(double s)
{
    return std::chrono::nanoseconds(std::llround(s * 1e9));
}

QCoro::Task<> pause(double s, std::stop_token token)
{
    // A stop request ends the sleep with CancellationError; play() lets it through, and playTask()
    // and caretTask() catch it.
    co_await platform::ContinuousClock::shared().sleep(seconds(s), token);
}

QFont lineFont()
{
    return platform::TypeScale::font(TakeLine::fontSize, QFont::Bold, TakeLine::kern);
}

// Strips spaces and tabs only; other white space at the ends stays.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

TakeLine::TakeLine(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_tokens(SceneTokens::make(QColor(0xFF2D55), false))
{
    const QFontMetricsF metrics(lineFont());
    // The name width means the class constant here, which hides QQuickItem::width(), so the layout
    // does not follow the item's actual size.
    setImplicitSize(width, std::ceil(metrics.height()));
    setAntialiasing(true);
    replay();
}

TakeLine::~TakeLine() = default;

double TakeLine::measure(const QString& text)
{
    return platform::TypeScale::width(text, fontSize, QFont::Bold, kern);
}

double TakeLine::inset(const QString& phrase)
{
    // The caret's 2 units count as part of the block. A phrase 200 wide starts at (272 - 200 - 2)
    // / 2 + 2 = 37 and ends at 237, which leaves 35 free on the right and 35 left of the caret.
    return (width - measure(phrase) - 2) * 0.5 + 2;
}

double TakeLine::baseline()
{
    return QFontMetricsF(lineFont()).ascent();
}

QStringList TakeLine::fitted(const QString& text, double inset)
{
    // Keeps room for the caret, 2 wide, and the gap of 1 that paint() puts before it. An inset of
    // 37 leaves 232.
    const double limit = width - inset - 2 - 1;
    QString cut = text;
    if (measure(text) > limit) {
        // Whole graphemes only, so no surrogate pair or combining sequence is
        // split. Widths grow with the prefix, so a binary search finds the
        // longest prefix that fits with its ellipsis; the step up after it
        // covers the few prefixes kerning makes narrower than the one before.
        const QList<platform::text::TextRange> graphemes = platform::text::graphemes(text);
        const auto prefix = [&](qsizetype count) {
            return count == 0 ? QString() : text.first(graphemes[count - 1].start + graphemes[count - 1].length);
        };
        const auto fits = [&](qsizetype count) { return measure(prefix(count) + ellipsis) <= limit; };
        qsizetype low = 0; // fits, or nothing is left
        qsizetype high = graphemes.size(); // the whole text, which does not fit
        // With 8 graphemes the first try is 4; if that fits, low becomes 4 and the next try is 6.
        // The loop ends when the two counts are neighbours.
        while (high - low > 1) {
            const qsizetype middle = low + (high - low) / 2;
            (fits(middle) ? low : high) = middle;
        }
        while (low + 1 < graphemes.size() && fits(low + 1))
            ++low;
        // Without the trim, a cut after a blank would leave a space before the ellipsis, and the
        // pattern below would make the ellipsis a piece of its own.
        cut = trimmedOfBlanks(prefix(low)) + ellipsis;
    }
    // "everything works" gives "everything " and "works". The blanks stay with the piece before
    // them, so paint() can lay the pieces end to end by their widths.
    static const platform::text::Regex pieces(QStringLiteral("\\S+\\s*"));
    QStringList words;
    for (const auto& match : pieces.allMatches(cut))
        words.append(match.captured(cut));
    return words;
}

void TakeLine::setPhrase(const QString& phrase)
{
    if (m_phrase == phrase)
        return;
    m_phrase = phrase;
    Q_EMIT phraseChanged();
    // The pieces on the line keep the fit they got when play() began; a new phrase only repaints.
    update();
}

void TakeLine::setPhase(const Phase& phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
    replay();
}

void TakeLine::setPhaseKind(Kind kind)
{
    // Setting kind and text one after the other passes through a phase in between, and replay()
    // runs for both changes.
    setPhase({ kind, m_phase.text });
}

void TakeLine::setPhaseText(const QString& text)
{
    setPhase({ m_phase.kind, text });
}

void TakeLine::setAccent(const QColor& accent)
{
    if (m_tokens.accent == accent)
        return;
    m_tokens = SceneTokens::make(accent, m_tokens.dark);
    Q_EMIT tokensChanged();
    update();
}

void TakeLine::setDark(bool dark)
{
    if (m_tokens.dark == dark)
        return;
    m_tokens = SceneTokens::make(m_tokens.accent, dark);
    Q_EMIT tokensChanged();
    update();
}

void TakeLine::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    // Read when a fade is stamped, so fades already running keep their length.
    m_reduceMotion = on;
    Q_EMIT reduceMotionChanged();
}

TakeLine::Note TakeLine::note() const
{
    switch (m_phase.kind) {
    case Kind::idle:
        return Note::hold;
    case Kind::listening:
        return Note::listening;
    case Kind::missed:
        return Note::again;
    case Kind::wrong:
        // The note stays away while the wrong words are typed and erased, and comes once play()
        // has waited for the ghost to return.
        return m_erased ? Note::again : Note::none;
    case Kind::right:
        return Note::none;
    }
    return Note::none;
}

QString TakeLine::noteText() const
{
    switch (note()) {
    case Note::hold:
        return tr("Hold ");
    case Note::listening:
        return tr("Listening\u2026");
    case Note::again:
        return tr("Try again");
    case Note::none:
        return {};
    }
    return {};
}

void TakeLine::changed()
{
    // The note depends on both m_phase and m_erased, so it is compared with the last one announced
    // instead of being signalled by each setter.
    const Note note = this->note();
    if (note != m_note) {
        m_note = note;
        Q_EMIT noteChanged();
    }
    update();
    // One ticker at most, and only while a fade runs. The callback asks for a repaint before it
    // checks, so the end state of the last fade is painted too. Without a source the line repaints
    // on state changes alone.
    if (!m_ticker && animating()) {
        if (FrameTickerSource* source = FrameTickerSource::screen()) {
            m_ticker = source->link([this](double) {
                update();
                if (!animating())
                    m_ticker.reset();
            });
        }
    }
}

void TakeLine::replay()
{
    m_play.run(QVariant(QString::number(int(m_phase.kind)) + u':' + m_phase.text),
        [this, phase = m_phase](std::stop_token token) { return playTask(phase, token); });
    recaret();
    changed();
}

void TakeLine::recaret()
{
    // The empty key stands for typing, so the key changes when typing starts and again when it
    // ends, even within one phase. Each restart shows the caret at once.
    const QVariant key = m_typing ? QVariant() : QVariant(QString::number(int(m_phase.kind)) + u':' + m_phase.text);
    m_caretBlink.run(key, [this](std::stop_token token) { return caretTask(token); });
}

// The phase is taken by value because the coroutine outlives the call, and m_phase may have
// changed by the time it resumes.
QCoro::Task<> TakeLine::playTask(Phase phase, std::stop_token token)
{
    // A run that was replaced before its first step must not reset the state its successor has
    // set.
    if (token.stop_requested())
        co_return;
    // The reset comes before the kind is looked at, so idle, listening and missed also clear an
    // earlier take. m_words stays in place, which lets its pieces fade out.
    setTyped(0);
    setTyping(false);
    setSettled(false);
    setHidden(false, false);
    setErased(false);
    if (phase.kind != Kind::right && phase.kind != Kind::wrong)
        co_return;
    try {
        co_await play(phase.text, phase.kind == Kind::right, token);
    } catch (const platform::CancellationError&) {
        // A new phase took over; its own run resets the line.
    }
}

QCoro::Task<> TakeLine::play(QString text, bool right, std::stop_token token)
{
    m_words = fitted(text, inset(m_phrase));
    // One entry per piece, assigned before setTyped() stamps any. A default Fade counts as
    // finished, so pieces not yet typed have opacity 0.
    m_pieceFades.assign(m_words.size(), Fade {});
    setTyping(true);
    co_await pause(0.02, token);
    setHidden(!right, false);
    const int n = int(m_words.size());
    if (n > 0) {
        setTyped(1);
        // The first piece needs no wait: three pieces appear 0, 0.05 and 0.10 s after the ghost
        // step.
        while (m_typed < n) {
            co_await pause(0.05, token);
            setTyped(m_typed + 1);
        }
    }
    setTyping(false);
    if (right) {
        co_await pause(0.04, token);
        setSettled(true);
        co_await pause(0.95, token);
        // If the phase changes during the pause above, the exception skips this signal, so a
        // replaced answer is not reported as played.
        Q_EMIT stood();
        co_return;
    }
    co_await pause(0.64, token);
    setTyping(true);
    // Three pieces leave as typed goes 2, 1, 0, with pauses of 0.05, 0.05 and 0.04 s. With no
    // pieces the loop is skipped.
    for (int typed = n - 1; typed >= 0; --typed) {
        setTyped(typed);
        co_await pause(typed > 0 ? 0.05 : 0.04, token);
    }
    setTyping(false);
    // Reduced motion brings the ghost back at once, but the pause after it stays, so the note
    // appears at the same moment either way.
    setHidden(false, !m_reduceMotion);
    co_await pause(0.25, token);
    setErased(true);
}

QCoro::Task<> TakeLine::caretTask(std::stop_token token)
{
    if (token.stop_requested())
        co_return;
    setCaret(true);
    if (m_typing)
        co_return;
    try {
        while (true) {
            co_await pause(0.53, token);
            setCaret(!m_caret);
            if (m_typing)
                co_return;
        }
    } catch (const platform::CancellationError&) {
    }
}

void TakeLine::setTyped(int typed)
{
    if (m_typed == typed)
        return;
    const double fade = m_reduceMotion ? 0 : pieceSeconds;
    // Stamps just the pieces whose visibility changes, in either direction: from 1 to 3 these are
    // pieces 1 and 2, from 3 to 2 it is piece 2. It needs the old m_typed, so it runs before the
    // assignment.
    for (int i = std::min(typed, m_typed); i < std::max(typed, m_typed) && i < int(m_pieceFades.size()); ++i)
        m_pieceFades[i] = Fade { now(), fade };
    m_typed = typed;
    changed();
}

void TakeLine::setTyping(bool typing)
{
    if (m_typing == typing)
        return;
    m_typing = typing;
    recaret();
    changed();
}

void TakeLine::setCaret(bool caret)
{
    if (m_caret == caret)
        return;
    m_caret = caret;
    changed();
}

void TakeLine::setErased(bool erased)
{
    if (m_erased == erased)
        return;
    m_erased = erased;
    changed();
}

void TakeLine::setHidden(bool hidden, bool animated)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    m_ghostFade = Fade { now(), animated ? ghostSeconds : 0 };
    changed();
}

void TakeLine::setSettled(bool settled)
{
    if (m_settled == settled)
        return;
    m_settled = settled;
    // The settling fade plays under reduce motion too: it is the one sign
    // that the answer was right.
    m_settledFade = Fade { now(), settled ? settleSeconds : 0 };
    changed();
}

TakeLine::Duration TakeLine::now() const
{
    return platform::ContinuousClock::shared().now();
}

double TakeLine::progress(const Fade& fade, Duration now)
{
    // No length means already finished, which also keeps the division below away from zero.
    if (fade.seconds <= 0)
        return 1;
    return std::clamp(std::chrono::duration<double>(now - fade.at).count() / fade.seconds, 0.0, 1.0);
}

double TakeLine::gradientOpacity() const
{
    return m_settled ? platform::easing::easeInOut.value(progress(m_settledFade, now())) : 0;
}

double TakeLine::ghostOpacity() const
{
    // Hiding takes effect at once; only the return is eased.
    return m_hidden ? 0 : platform::easing::easeInOut.value(progress(m_ghostFade, now()));
}

double TakeLine::pieceOpacity(int index) const
{
    if (index < 0 || index >= int(m_pieceFades.size()))
        return 0;
    const double p = progress(m_pieceFades[index], now());
    // Halfway through its fade a piece stands at 0.3 + 0.7 * 0.5 = 0.65, coming or going. A
    // leaving piece drops from 0.3 to 0 at the end.
    if (index < m_typed)
        return pieceFloor + (1 - pieceFloor) * p;
    // Gone, or still fading out.
    return p >= 1 ? 0 : 1 - (1 - pieceFloor) * p;
}

bool TakeLine::animating() const
{
    // One reading of the clock serves every fade, so they are all judged at the same moment.
    const Duration t = now();
    const auto running = [t](const Fade& fade) { return progress(fade, t) < 1; };
    return running(m_settledFade) || running(m_ghostFade)
        || std::any_of(m_pieceFades.begin(), m_pieceFades.end(), running);
}

void TakeLine::paint(QPainter* painter)
{
    const QFont font = lineFont();
    const double base = baseline();
    const double left = inset(m_phrase);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font);

    // The typed pieces, end to end from the inset.
    double typedRight = left;
    QPainterPath typedGlyphs;
    const QColor typedColor = m_phase.kind == Kind::right ? m_tokens.accentInk : m_tokens.ink;
    double x = left;
    for (int i = 0; i < int(m_words.size()); ++i) {
        const double opacity = pieceOpacity(i);
        const double w = measure(m_words[i]);
        if (opacity > 0) {
            painter->setOpacity(opacity);
            painter->setPen(typedColor);
            painter->drawText(QPointF(x, base), m_words[i]);
            QPainterPath glyphs;
            glyphs.addText(QPointF(x, base), font, m_words[i]);
            typedGlyphs.addPath(glyphs);
        }
        // The caret and the ghost's clip follow the typed pieces only, while x moves on for every
        // piece, so a piece that is fading out keeps its place.
        if (i < m_typed)
            typedRight = x + w;
        x += w;
    }
    painter->setOpacity(1);

    // The accent over the typed glyphs only, as source-atop blending would lay it.
    if (const double gradient = gradientOpacity(); gradient > 0 && !typedGlyphs.isEmpty()) {
        // The end is held at least 1 right of the start, so the gradient has a length even when no
        // piece counts as typed.
        QLinearGradient fill(QPointF(left, 0), QPointF(std::max(typedRight, left + 1), 0));
        fill.setColorAt(0, m_tokens.accentInk);
        fill.setColorAt(1, m_tokens.accent2);
        painter->setOpacity(gradient);
        painter->fillPath(typedGlyphs, fill);
        painter->setOpacity(1);
    }

    // The ghost, right of the typed pieces.
    if (const double ghost = ghostOpacity(); ghost > 0) {
        painter->save();
        // The clip starts where the typed words end, so the ghost does not show beneath them. The
        // extra fontSize lets glyphs reach past the right edge: from 100 the clip runs to 302.
        painter->setClipRect(QRectF(typedRight, 0, width - typedRight + fontSize, height()));
        painter->setOpacity(ghost);
        painter->setPen(SceneTokens::mix(m_tokens.gray, m_tokens.dim, 0.4));
        painter->drawText(QPointF(left, base), m_phrase);
        painter->restore();
    }

    // The caret: 2 wide, as tall as the type, a fifth of it below the baseline.
    if (m_caret) {
        // Before the first piece the caret takes the 2 units that inset() reserves left of the
        // text; after that it stands 1 clear of the last typed piece.
        const double caretX = typedRight + (m_typed == 0 ? -2 : 1);
        QPainterPath caret;
        caret.addRoundedRect(QRectF(caretX, base - fontSize * 0.8, 2, fontSize), 1, 1);
        painter->fillPath(caret, m_tokens.accentInk);
    }
}

} // namespace veltrin
