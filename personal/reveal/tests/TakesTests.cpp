// The takes layout: sentences cut into pieces and units, the line search
// (against an exhaustive reference on random widths), and the font-size
// loop of the plan, all over synthetic widths.

#include "personal/reveal/Takes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <random>

using namespace veltrin;
using Piece = Takes::Piece;
using Range = Takes::Range;

namespace veltrin {
// Lives in the type's own namespace because GoogleTest finds printers by argument-dependent
// lookup. A failed comparison then shows "[cats->hats #0]" for a fix and ".+glue" for a word
// attached to the piece before it.
void PrintTo(const Takes::Piece& p, std::ostream* os)
{
    if (p.fix)
        *os << "[" << p.from.toStdString() << "->" << p.to.toStdString() << " #" << p.n << "]";
    else
        *os << p.word.toStdString();
    *os << (p.glue ? "+glue" : "") << (p.bound ? "+bound" : "");
}
void PrintTo(const Takes::Range& r, std::ostream* os)
{
    *os << r.from << ".." << r.to;
}
} // namespace veltrin

namespace {

// Decodes UTF-8, so a case can spell U+FFFD as its raw bytes.
Piece word(const char* text, bool glue = false, bool bound = false)
{
    return { QString::fromUtf8(text), {}, {}, 0, false, glue, bound };
}

// Leaves bound false. A fix held to the word before it by a space has to be written out in full,
// as the blank replacements' case does.
Piece fix(const char* from, const char* to, int n = 0, bool glue = false)
{
    return { {}, QString::fromUtf8(from), QString::fromUtf8(to), n, true, glue, false };
}

std::vector<Piece> flat(const Takes::Take& take)
{
    // Drops the borders between units, which is why the unit sizes are compared separately.
    std::vector<Piece> pieces;
    for (const auto& unit : take.units)
        pieces.insert(pieces.end(), unit.begin(), unit.end());
    return pieces;
}

std::vector<std::size_t> unitSizes(const Takes::Take& take)
{
    std::vector<std::size_t> sizes;
    for (const auto& unit : take.units)
        sizes.push_back(unit.size());
    return sizes;
}

struct PiecesCase {
    const char* name;
    QString text;
    // Offsets count UTF-16 units and the end is exclusive, so an emoji takes two.
    std::vector<ModelReport::Replacement> replacements;
    std::vector<Piece> pieces;
    std::vector<std::size_t> units; // pieces per unit
};

void PrintTo(const PiecesCase& c, std::ostream* os)
{
    *os << c.name;
}

class Pieces : public ::testing::TestWithParam<PiecesCase> { };

TEST_P(Pieces, cutTheSentenceIntoWordsAndFixesAndGroupThem)
{
    const Takes::Take take = Takes::Take::from({ GetParam().text, GetParam().replacements });
    EXPECT_EQ(flat(take), GetParam().pieces);
    EXPECT_EQ(unitSizes(take), GetParam().units);
    int fixes = 0;
    // The flag adds 1 for each fix, which checks the take's own count against its pieces.
    for (const Piece& piece : flat(take))
        fixes += piece.fix;
    EXPECT_EQ(take.fixes, fixes);
    // Cutting a sentence chooses no lines; they are set once a plan has a size to measure with.
    EXPECT_TRUE(take.lines.empty());
}

const QString cats = QStringLiteral("I like cats so much");

INSTANTIATE_TEST_SUITE_P(Takes, Pieces,
    ::testing::Values(
        PiecesCase { "oneFix", cats, { { 7, 11, QStringLiteral("hats") } },
            { word("I"), word("like", true, true), fix("cats", "hats"), word("so"), word("much", true, true) },
            { 2, 1, 2 } },
        PiecesCase { "punctuationGluedToTheFix", QStringLiteral("I like cats."), { { 7, 11, QStringLiteral("hats") } },
            { word("I"), word("like", true, true), fix("cats", "hats"), word(".", true) }, { 2, 2 } },
        PiecesCase { "outOfOrderAndOverlapping", cats,
            { { 7, 11, QStringLiteral("hats") }, { 0, 1, QStringLiteral("We") }, { 2, 8, QStringLiteral("love c") } },
            { fix("I", "We", 0), fix("like c", "love c", 1), word("ats", true), word("so"), word("much", true, true) },
            { 1, 2, 2 } },
        // The span ends before it starts: only the new text, and nothing said twice.
        PiecesCase { "endBeforeStart", cats, { { 7, 2, QStringLiteral("hats") } },
            { word("I"), word("like", true, true), fix("", "hats", 0, false), word("cats", true), word("so"),
                word("much", true, true) },
            { 2, 2, 2 } },
        PiecesCase { "offsetsPastTheEnd", cats, { { 7, 400, QStringLiteral(" hats ") } },
            { word("I"), word("like", true, true), fix("cats so much", "hats") }, { 2, 1 } },
        PiecesCase { "emptyAndBlankReplacements", QStringLiteral("go to the park now"),
            { { 3, 5, QString() }, { 10, 14, QStringLiteral(" \t ") } },
            // "go" and "the" keep the fix after them on their line.
            { word("go"), { {}, QStringLiteral("to"), {}, 0, true, true, true }, word("the"),
                { {}, QStringLiteral("park"), {}, 1, true, true, true }, word("now") },
            { 2, 2, 1 } },
        PiecesCase { "twoCharacterWordWithPunctuationDoesNotBind", QStringLiteral("I, The cat"), {},
            { word("I,"), word("The"), word("cat", true, true) }, { 1, 2 } },
        PiecesCase { "joiningWordsInAnyCase", QStringLiteral("FROM Berlin and Paris with Ada"), {},
            { word("FROM"), word("Berlin", true, true), word("and"), word("Paris", true, true), word("with"),
                word("Ada", true, true) },
            { 2, 2, 2 } },
        PiecesCase { "lineBreaksAndRunsOfSpaces", QStringLiteral("Hello\n\nworld  again"), {},
            { word("Hello"), word("world"), word("again") }, { 1, 1, 1 } },
        // 😀 is the pair at 4..6; a span from inside it leaves U+FFFD on both sides.
        PiecesCase { "splitSurrogate", QStringLiteral("abc \U0001F600b cd"), { { 5, 7, QStringLiteral("x") } },
            { word("abc"), word("\xEF\xBF\xBD"),
                fix("\xEF\xBF\xBD"
                    "b",
                    "x", 0, true),
                word("cd") },
            { 1, 2, 1 } },
        PiecesCase { "noReplacements", QStringLiteral("just words"), {}, { word("just"), word("words") }, { 1, 1 } },
        PiecesCase { "empty", QString(), { { 0, 0, QStringLiteral("Hi") } }, { fix("", "Hi") }, { 1 } }),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

TEST(TakesPlain, joinsWordsOfUnitsWithoutFixes)
{
    const Takes::Take take = Takes::Take::from({ cats, { { 7, 11, QStringLiteral("hats") } } });
    EXPECT_EQ(take.plain({ 0, 1 }), QStringLiteral("I like"));
    EXPECT_EQ(take.plain({ 2, 3 }), QStringLiteral("so much"));
    // A fix anywhere in the range gives no text at all, whereas the empty range below gives an
    // empty one, even though it stands at the fix.
    EXPECT_EQ(take.plain({ 0, 2 }), std::nullopt);
    EXPECT_EQ(take.plain({ 1, 1 }), QString());
    const Takes::Take words = Takes::Take::from({ QStringLiteral("a b cat dog"), {} });
    ASSERT_EQ(words.units.size(), 2u) << "a and b bind what follows them";
    EXPECT_EQ(words.plain({ 0, 2 }), QStringLiteral("a b cat dog"));
}

// The search as the rule states it: every cut, in order, no pruning.
std::optional<std::vector<Range>> referenceSplit(const std::vector<double>& widths, double gap, double limit)
{
    const int n = int(widths.size());
    // The width of units a to b, end exclusive, with a gap between neighbours but none at the
    // ends: 100, 120 and 120 with a gap of 5 make 350.
    const auto width = [&](int a, int b) {
        double sum = 0;
        for (int i = a; i < b; ++i)
            sum += widths[i];
        return sum + gap * std::max(b - a - 1, 0);
    };
    struct Best {
        std::vector<Range> lines;
        double score, shortest, longest;
    };
    // Tries every way to cut the units into k lines and keeps the one with the lowest score, or
    // nothing if none fits the limit.
    const auto best = [&](int k) {
        std::optional<Best> winner;
        std::vector<int> ends;
        const std::function<void(int)> cut = [&](int start) {
            // With k − 1 ends chosen the cut is complete, as the last line takes all that remains.
            if (int(ends.size()) == k - 1) {
                std::vector<Range> lines;
                int from = 0;
                for (int end : ends) {
                    lines.push_back({ from, end });
                    from = end;
                }
                lines.push_back({ from, n });
                double longest = 0, shortest = std::numeric_limits<double>::infinity();
                for (const Range& r : lines) {
                    longest = std::max(longest, width(r.from, r.to));
                    shortest = std::min(shortest, width(r.from, r.to));
                }
                const double first = width(lines.front().from, lines.front().to);
                const double last = width(lines.back().from, lines.back().to);
                // The longest line counts in full. A last line longer than the first adds 15 % of
                // the difference, and a last line under 38 % of the longest adds 40. Lines of 300
                // and then 400 score 400 + 15 = 415, the other way round 400.
                const double score
                    = longest + 0.15 * std::max(0.0, last - first) + (last < 0.38 * longest ? 40.0 : 0.0);
                // Strictly smaller, so the first cut found wins a tie. Ends are tried in ascending
                // order, which makes the order of the search part of the expected result.
                if (longest <= limit && (!winner || score < winner->score))
                    winner = Best { lines, score, shortest, longest };
                return;
            }
            // Leaves at least one unit for every line still to come: with 5 units and 3 lines the
            // first end goes no further than 3.
            for (int end = start + 1; end <= n - (k - 1 - int(ends.size())); ++end) {
                ends.push_back(end);
                cut(end);
                ends.pop_back();
            }
        };
        cut(0);
        return winner;
    };
    const double whole = width(0, n);
    // Nothing to cut. No units give one empty line, and a single unit either fits or has no
    // solution.
    if (n < 2)
        return whole <= limit ? std::optional(std::vector<Range> { { 0, n } }) : std::nullopt;
    // Up to 350 a sentence stays on one line, however evenly it could be cut. Limits are expected
    // to be above that; the tests use 500.
    if (whole <= 350)
        return std::vector<Range> { { 0, n } };
    for (int k = 2; k <= std::min(n, 4); ++k) {
        const std::optional<Best> w = best(k);
        // No cut into k lines fits, so one more line is tried.
        if (!w)
            continue;
        // If the whole fits on one line, a lopsided pair is not worth a break. For 300 and 100 the
        // whole is 405 and 100 is below 0.4 × 300, so it stays whole; 200 and 200 are split.
        if (k == 2 && whole <= limit && w->shortest < 0.4 * w->longest)
            return std::vector<Range> { { 0, n } };
        const double ratio = w->shortest / w->longest;
        // Two uneven long lines give way to three when those are clearly more even. With widths
        // 205, 200, 250 and a gap of 5 the best pair is 410 and 250, a ratio of 0.61; three lines
        // reach 200 / 250 = 0.8, at least 0.1 more, and win.
        if (k == 2 && n >= 3 && ratio < 0.66 && w->longest > 400) {
            const std::optional<Best> z = best(3);
            if (z && z->shortest / z->longest >= ratio + 0.1)
                return z->lines;
        }
        return w->lines;
    }
    // Reached when not even four lines hold the sentence, as with five units of 450.
    return std::nullopt;
}

struct SplitCase {
    const char* name;
    std::vector<double> widths;
    // No value means that the units fit in no allowed number of lines.
    std::optional<std::vector<Range>> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class Split : public ::testing::TestWithParam<SplitCase> { };

TEST_P(Split, choosesTheFewestEvenLinesThatFit)
{
    EXPECT_EQ(Takes::split(GetParam().widths, 5, 500), GetParam().lines);
    // Holds the reference to the same hand-written answers, so that the random comparison further
    // down rests on a search that is itself checked.
    EXPECT_EQ(referenceSplit(GetParam().widths, 5, 500), GetParam().lines);
}

using Lines = std::vector<Range>;

// In "threeLinesWhenTwoAreLopsided" no pair fits, since 420 + 5 + 100 is already 525. Of the cuts
// into three, 420, 205 and 425 score 425.75 and beat 420, 430 and 200 with 430.
INSTANTIATE_TEST_SUITE_P(Takes, Split,
    ::testing::Values(SplitCase { "oneUnitThatFits", { 480 }, Lines { { 0, 1 } } },
        SplitCase { "oneUnitTooWide", { 501 }, std::nullopt }, SplitCase { "noUnits", {}, Lines { { 0, 0 } } },
        SplitCase { "shortStaysOnOneLine", { 100, 120, 120 }, Lines { { 0, 3 } } },
        SplitCase { "unevenHalvesStayOnOneLine", { 300, 100 }, Lines { { 0, 2 } } },
        SplitCase { "evenHalvesSplit", { 200, 200 }, Lines { { 0, 1 }, { 1, 2 } } },
        SplitCase { "evenestCutWins", { 100, 100, 100, 100, 100, 100 }, Lines { { 0, 3 }, { 3, 6 } } },
        SplitCase {
            "threeLinesWhenTwoAreLopsided", { 420, 100, 100, 220, 200 }, Lines { { 0, 1 }, { 1, 3 }, { 3, 5 } } },
        SplitCase { "fourLinesAtMost", { 450, 450, 450, 450 }, Lines { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 } } },
        SplitCase { "fiveFullLinesDoNotFit", { 450, 450, 450, 450, 450 }, std::nullopt },
        SplitCase { "aTooWideUnitAmongOthers", { 100, 520, 100 }, std::nullopt }),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(TakesSplit, givesWhatTheUnprunedSearchGivesOnRandomWidths)
{
    // The fixed seed lets a failing round be repeated with the same standard library.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        // Eleven units have at most 120 cuts into four lines, so the exhaustive search stays quick
        // over all rounds.
        const int n = std::uniform_int_distribution(1, 11)(random);
        // Whole numbers make ties common, so the order of the search matters.
        const int widest = std::uniform_int_distribution(20, 480)(random);
        // No unit is wider than 480, so each one fits a line by itself; units too wide for the
        // limit are covered by the cases above.
        std::vector<double> widths;
        for (int i = 0; i < n; ++i)
            widths.push_back(std::uniform_int_distribution(1, widest)(random));
        const double gap = std::uniform_int_distribution(0, 8)(random);
        ASSERT_EQ(Takes::split(widths, gap, 500), referenceSplit(widths, gap, 500)) << "round " << round;
    }
}

// Synthetic type: every character is `unit` × size wide (semibold 10 % wider), a space 0.3 × size.
Takes::Measure synthetic(double unit = 0.5)
{
    // The factor is captured by value, because the measure outlives this call. Every measurement
    // also checks that the code under test passes its own kerning.
    return [unit](const QString& text, double size, QFont::Weight weight, double kern) {
        EXPECT_EQ(kern, Takes::kern);
        if (text == QStringLiteral("\u00A0"))
            return 0.3 * size;
        return double(text.size()) * unit * size * (weight == QFont::DemiBold ? 1.1 : 1.0);
    };
}

TEST(TakesMetrics, roundHalvesAwayFromZeroAndMeasureTheSpace)
{
    EXPECT_EQ(Takes::metrics(20, synthetic()), (Takes::Metrics { 20, 34, 28, 8, 12, 6 }));
    // At 17 the drawing sizes are still whole numbers, but the space keeps its fraction, 5.1.
    EXPECT_EQ(Takes::metrics(17, synthetic()), (Takes::Metrics { 17, 29, 24, 7, 10, 0.3 * 17 }));
}

TEST(TakesWidth, addsPillsArrowAndBoundSpaces)
{
    const Takes::Metrics m = Takes::metrics(20, synthetic());
    // "cats" 40 + 16 padding; arrow 12 + 6.4; "hats" semibold 44 + 16.
    EXPECT_DOUBLE_EQ(Takes::width({ fix("cats", "hats") }, m, synthetic()), 56 + 18.4 + 60);
    // Short texts fill the pill's minimum of 36.
    EXPECT_DOUBLE_EQ(Takes::width({ fix("a", "") }, m, synthetic()), 36);
    // A fix with only one text has a single pill and no arrow. Here that is 11 + 16 = 27, raised
    // to the minimum.
    EXPECT_DOUBLE_EQ(Takes::width({ fix("", "b") }, m, synthetic()), 36);
    // The bound word brings the space before it along: 10 + 6 + 40 = 56.
    EXPECT_DOUBLE_EQ(Takes::width({ word("I"), word("like", true, true) }, m, synthetic()), 10 + 6 + 40);
}

ModelReport::Example example(const QString& text, qint64 from, qint64 to)
{
    return { text, { { from, to, QStringLiteral("fixed") } } };
}

TEST(TakesPlan, keepsTheLargestSizeWhereEverySentenceFitsThreeLines)
{
    const QString twoLines = QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo");
    // At 20 points the first sentence is about 735 wide with its fix, too long for one line. The
    // last is about 268, under the 350 that always stay whole.
    const Takes::Plan plan = Takes::plan(
        { example(twoLines, 0, 5), { QStringLiteral("no fixes here"), {} }, example(cats, 7, 11) }, synthetic());
    EXPECT_EQ(plan.metrics.size, 20);
    ASSERT_EQ(plan.takes.size(), 2u) << "a sentence without fixes is left out";
    EXPECT_EQ(plan.takes[0].lines.size(), 2u);
    EXPECT_EQ(plan.takes[1].lines, (std::vector<Range> { { 0, 3 } }));
}

TEST(TakesPlan, aSentenceOfFourLinesBringsTheSizeDownToTheSmallest)
{
    QString words;
    // Four lines at 20, 19 and 18 points, and still four at 17.
    for (int i = 0; i < 30; ++i)
        words += QStringLiteral("wordy ");
    // With its fix the sentence measures about 1,779 at 20 points and 1,513 at 17. The margin at
    // 17 is small, so a change to padding or line width can alter the number of lines here.
    const Takes::Plan plan = Takes::plan({ example(words.trimmed(), 0, 5) }, synthetic());
    EXPECT_EQ(plan.metrics.size, 17);
    ASSERT_EQ(plan.takes.size(), 1u);
    // Three lines are what the search for a size aims at; at the smallest size a fourth is
    // accepted.
    EXPECT_EQ(plan.takes[0].lines.size(), 4u);
    // The metrics returned belong to the size chosen, not to the first one tried.
    EXPECT_EQ(plan.metrics.ph, 24);
}

TEST(TakesPlan, leavesOutWhatFitsAtNoSize)
{
    // A single unit with nowhere to break, still about 700 wide at the smallest size.
    const QString tooLong = QString(80, u'x');
    QString endless;
    for (int i = 0; i < 2000; ++i)
        endless += QStringLiteral("word ");
    const Takes::Plan plan
        = Takes::plan({ example(tooLong, 0, 3), example(endless, 0, 4), example(cats, 7, 11) }, synthetic());
    ASSERT_EQ(plan.takes.size(), 1u);
    EXPECT_EQ(plan.takes[0].units.size(), 3u);
    // Sentences left out have no say in the size: the one that remains fits at 20 and keeps it.
    EXPECT_EQ(plan.metrics.size, 20);
    EXPECT_TRUE(Takes::plan({}, synthetic()).takes.empty());
}

TEST(TakesPlan, aLongSentenceIsNoLongerMeasuredPastFourFullLines)
{
    QString endless;
    for (int i = 0; i < 2000; ++i)
        endless += QStringLiteral("word ");
    int measured = 0;
    const Takes::Measure base = synthetic();
    // Counts calls and passes them on to the synthetic measure, so the plan is the same as without
    // counting.
    const Takes::Measure counting = [&](const QString& text, double size, QFont::Weight weight, double kern) {
        ++measured;
        return base(text, size, weight, kern);
    };
    (void)Takes::plan({ example(endless, 0, 4) }, counting);
    // Four sizes are tried, 20 down to 17. Measuring all the words at each would take some 8,000
    // calls, while the bound allows 1,000.
    EXPECT_LT(measured, 4 * 250) << "a few lines' words per size, not 2,000";
}

} // namespace
