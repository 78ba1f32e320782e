/*
 * Checks the line that plays a take's answer, and the fitting of text into its width. The timed
 * tests set a phase and then step a fake clock, draining the event loop after each step so that
 * work due by then has run before the state is read. Their expected times are the running sums of
 * the line's pauses. The fitting tests call static functions and need no clock.
 */
#include "onboarding/quicktest/TakeLine.hpp"

#include "platform/text/Words.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace veltrin;
using namespace std::chrono_literals;

namespace {

using Kind = TakeLine::Kind;

const QString phrase = QStringLiteral("everything works");

// The line on virtual time, stepped 10 ms at a time (every pause of the
// line is a multiple of it).
class LineTest : public ::testing::Test {
protected:
    LineTest()
    {
        line.setPhrase(phrase);
        // Lets work queued by setting the phrase run now, so it can't mix with the first phase of
        // a test.
        veltrin::testing::drainEvents();
    }

    void show(TakeLine::Phase phase)
    {
        line.setPhase(std::move(phase));
        // Runs what the phase change queued without moving the clock, so the state read next
        // belongs to the moment of the change.
        veltrin::testing::drainEvents();
    }

    // Runs to `ms` after the start, calling `each` after every step.
    void runTo(int ms, const std::function<void(int)>& each = {})
    {
        // The elapsed time lasts between calls, so the argument is a time since the test began,
        // not a duration: runTo(20) followed by runTo(40) advances 20 ms the second time. A time
        // already reached does nothing.
        for (; elapsed < ms; elapsed += 10) {
            clock.advance(10ms);
            veltrin::testing::drainEvents();
            // The counter goes up only after the body, so the time just reached is 10 ms more than
            // it holds.
            if (each)
                each(elapsed + 10);
        }
    }

    // The order of these members matters: the fake clock is in use before the line is built, and
    // stays in use until the line is destroyed.
    veltrin::testing::FakeClock clock;
    veltrin::testing::UseFakeClock useClock { clock };
    TakeLine line;
    int elapsed = 0; // ms of virtual time since the test began
};

TEST_F(LineTest, aRightAnswerTypesSettlesAndStandsExactlyOnce)
{
    QSignalSpy stood(&line, &TakeLine::stood);
    std::vector<int> stoodAt;
    show({ Kind::right, phrase });
    ASSERT_EQ(line.words(), (QStringList { QStringLiteral("everything "), QStringLiteral("works") }));

    // Runs well past the expected time, so that a second signal would be caught as a second entry.
    runTo(3000, [&](int ms) {
        if (stood.count() > int(stoodAt.size()))
            stoodAt.push_back(ms);
    });

    // 0.02 + 0.05 × (n − 1) + 0.04 + 0.95 s with n = 2.
    EXPECT_THAT(stoodAt, ::testing::ElementsAre(1060));
    EXPECT_TRUE(line.settled());
    EXPECT_EQ(line.typed(), 2);
    EXPECT_EQ(line.gradientOpacity(), 1);
    EXPECT_EQ(line.note(), TakeLine::Note::none);
}

TEST_F(LineTest, aWrongAnswerTypesWaitsErasesAndAsksAgain)
{
    struct State {
        int ms, typed;
        bool typing, hidden, erased;
        bool operator==(const State&) const = default;
    };
    std::vector<State> trace;
    const auto record = [&](int ms) {
        const State now { ms, line.typed(), line.typing(), line.hidden(), line.erased() };
        // Compares against the last state with that state's own time put in, so the passing of
        // time alone adds no entry and the trace holds only changes.
        if (trace.empty() || State { trace.back().ms, now.typed, now.typing, now.hidden, now.erased } != trace.back())
            trace.push_back(now);
    };
    show({ Kind::wrong, QStringLiteral("everything worked") });
    record(0);
    runTo(2000, record);

    // The times add up from the pauses: the second piece at 20 + 50 = 70, erasing from 70 + 640 =
    // 710, the last piece gone at 760, the ghost back 40 ms later and the note 250 ms after that,
    // at 1050. The typing flag is also true while erasing.
    const std::vector<State> expected {
        { 0, 0, true, false, false }, // words fitted, typing
        { 20, 1, true, true, false }, // the ghost hides, the first piece
        { 70, 2, false, true, false }, // typed
        { 710, 1, true, true, false }, // after 0.64 s, erasing
        { 760, 0, true, true, false }, { 800, 0, false, false, false }, // the ghost comes back
        { 1050, 0, false, false, true }, // "Try again"
    };
    // Stops the test here on a mismatch, as the loop below indexes both lists by the expected
    // length.
    ASSERT_EQ(trace.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(trace[i] == expected[i]) << "step " << i << " at " << trace[i].ms << " ms";
    EXPECT_EQ(line.note(), TakeLine::Note::again);
    EXPECT_EQ(line.noteText(), QStringLiteral("Try again"));
    EXPECT_EQ(line.ghostOpacity(), 1);
}

TEST_F(LineTest, aPressDuringTheWrongAnimationResetsTheLineAtOnce)
{
    show({ Kind::wrong, QStringLiteral("everything worked") });
    // At 300 ms both pieces are typed and the erasing, due at 710 ms, hasn't begun.
    runTo(300);
    ASSERT_TRUE(line.hidden());
    ASSERT_EQ(line.typed(), 2);

    show({ Kind::listening, {} });

    EXPECT_EQ(line.typed(), 0);
    EXPECT_FALSE(line.typing());
    EXPECT_FALSE(line.hidden());
    EXPECT_EQ(line.ghostOpacity(), 1);
    EXPECT_EQ(line.note(), TakeLine::Note::listening);
    // Passes the times at which the old animation would have erased and asked again; steps left
    // over from it would show up in the two checks below.
    runTo(2000);
    EXPECT_FALSE(line.erased());
    EXPECT_EQ(line.typed(), 0);
}

TEST_F(LineTest, underReduceMotionPiecesShowAtOnceButTheGradientStillFades)
{
    line.setReduceMotion(true);
    show({ Kind::right, phrase });
    runTo(20);
    // The first piece appears at 20 ms and is already opaque, where the normal fade would start it
    // at 0.3.
    EXPECT_EQ(line.pieceOpacity(0), 1);
    runTo(110); // settled now
    ASSERT_TRUE(line.settled());
    // The line settles at 20 + 50 + 40 = 110 ms. The gradient starts from nothing there and takes
    // 200 ms, so it is halfway at 210 and full at 310.
    EXPECT_EQ(line.gradientOpacity(), 0);
    runTo(210);
    EXPECT_NEAR(line.gradientOpacity(), 0.5, 0.01);
    runTo(310);
    EXPECT_EQ(line.gradientOpacity(), 1);
}

TEST_F(LineTest, piecesFadeInAndOut)
{
    show({ Kind::wrong, QStringLiteral("everything worked") });
    runTo(20);
    EXPECT_NEAR(line.pieceOpacity(0), 0.3, 1e-9);
    // The fade is linear from 0.3 to 1 over 40 ms; halfway through, that is 0.3 + 0.7 × 0.5 =
    // 0.65.
    runTo(40);
    EXPECT_NEAR(line.pieceOpacity(0), 0.65, 1e-9);
    runTo(60);
    EXPECT_EQ(line.pieceOpacity(0), 1);
    runTo(720); // the second piece began to go at 0.71 s
    // 10 ms into the way out: 1 − 0.7 × 10 / 40 = 0.825.
    EXPECT_NEAR(line.pieceOpacity(1), 0.825, 1e-9);
    runTo(760);
    EXPECT_EQ(line.pieceOpacity(1), 0);
}

TEST_F(LineTest, theCaretBlinksWhileWaitingAndStandsWhileTyping)
{
    EXPECT_TRUE(line.caret());
    // The caret changes every 530 ms, so it is off at 530, on at 1060 and off at 1590.
    runTo(530);
    EXPECT_FALSE(line.caret());
    runTo(1060);
    EXPECT_TRUE(line.caret());
    runTo(1590);
    EXPECT_FALSE(line.caret());

    show({ Kind::right, phrase });
    // The blink had just turned the caret off, so this shows that the new phase lights it at once.
    EXPECT_TRUE(line.caret());
    // 60 ms into the answer lies between the first piece at 20 ms and the second at 70 ms.
    runTo(1590 + 60); // still typing: solid
    EXPECT_TRUE(line.caret());
    EXPECT_EQ(line.noteText(), QString());
}

TEST_F(LineTest, notesFollowThePhase)
{
    // A wrong answer has no note when its phase is set; "Try again" comes only after the erasing.
    // A missed take has no words to play, so it asks at once.
    const std::vector<std::pair<TakeLine::Phase, QString>> cases {
        { { Kind::idle, {} }, QStringLiteral("Hold ") },
        { { Kind::listening, {} }, QStringLiteral("Listening\u2026") },
        { { Kind::missed, {} }, QStringLiteral("Try again") },
        { { Kind::wrong, QStringLiteral("nope") }, QString() },
        { { Kind::right, phrase }, QString() },
    };
    for (const auto& [phase, note] : cases) {
        show(phase);
        EXPECT_EQ(line.noteText(), note) << int(phase.kind);
        EXPECT_EQ(line.noteShowsKey(), phase.kind == Kind::idle);
    }
}

struct FitCase {
    const char* name;
    QString text;
    double inset;
    // Whether the text is too wide for its room and has to end in an ellipsis.
    bool cut;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class Fitting : public ::testing::TestWithParam<FitCase> { };

TEST_P(Fitting, cutsWholeGraphemesToTheRoomAndSplitsIntoPieces)
{
    const FitCase& c = GetParam();
    const QStringList pieces = TakeLine::fitted(c.text, c.inset);
    const QString joined = pieces.join(QString());
    // The room for the text: the whole width less the inset and 3 more. A negative inset widens
    // it, so −40 leaves the width plus 37.
    const double limit = TakeLine::width - c.inset - 3;
    if (c.text.trimmed().isEmpty()) {
        // Blank text gives no pieces at all, not one empty piece.
        EXPECT_TRUE(pieces.isEmpty());
        return;
    }
    if (!c.cut) {
        EXPECT_EQ(joined, c.text.trimmed());
        return;
    }
    ASSERT_TRUE(joined.endsWith(u'\u2026')) << joined.toStdString();
    EXPECT_LE(TakeLine::measure(joined), limit);
    // Drops the ellipsis, a single UTF-16 unit, to leave the part taken from the text.
    const QString kept = joined.chopped(1);
    EXPECT_TRUE(c.text.startsWith(kept));
    // The cut falls on a grapheme boundary of the text, and the next
    // grapheme would not have fitted.
    const auto graphemes = platform::text::graphemes(c.text);
    const auto next
        = std::find_if(graphemes.begin(), graphemes.end(), [&](const auto& g) { return g.start >= kept.size(); });
    ASSERT_NE(next, graphemes.end());
    // If the cut had split a grapheme, the next one found would start beyond the end of the kept
    // part.
    EXPECT_EQ(next->start, kept.size());
    if (c.text[kept.size()] != u' ') {
        EXPECT_GT(TakeLine::measure(c.text.first(next->start + next->length) + u'\u2026'), limit);
    }
}

// The emoji and the combining marks take several UTF-16 units per grapheme: a thumb with its skin
// tone is four, an accented e two. A cut made by counting units could split them.
INSTANTIATE_TEST_SUITE_P(TakeLine, Fitting,
    ::testing::Values(FitCase { "fits", QStringLiteral("everything works"), TakeLine::inset(phrase), false },
        FitCase { "wideText", QStringLiteral("everything works perfectly well today"), TakeLine::inset(phrase), true },
        FitCase { "emojiAtTheCut",
            QStringLiteral("ok \U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"
                           "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"),
            TakeLine::inset(phrase), true },
        FitCase { "combiningMarks",
            QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e"
                           "\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
            TakeLine::inset(phrase), true },
        FitCase { "empty", QString(), TakeLine::inset(phrase), false },
        FitCase { "negativeInset", QStringLiteral("a phrase far wider than the whole line is"), -40, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TakeLineFitting, piecesAreWordsWithTheSpacesAfterThem)
{
    // Leading spaces are dropped, while those after a word stay in its piece, including the one at
    // the end.
    EXPECT_EQ(TakeLine::fitted(QStringLiteral("  hi  there "), 0),
        (QStringList { QStringLiteral("hi  "), QStringLiteral("there ") }));
    // Too wide for any letter: the ellipsis alone.
    EXPECT_EQ(
        TakeLine::fitted(QStringLiteral("wwwwwwwwwwwwwwwwwwwwww"), 260), QStringList { QStringLiteral("\u2026") });
}

} // namespace
