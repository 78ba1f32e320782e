// The words screen: the plan over synthetic widths, the rows' timing, the
// hover rule, and renders of the settled and the hovered screen.

#include "personal/reveal/WordsScreen.hpp"
#include "personal/reveal/WordsView.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/Pixels.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QHoverEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrin;
using Word = ModelReport::Word;

namespace veltrin {
// Declared in veltrin, not in the unnamed namespace below, because GoogleTest finds PrintTo
// through the namespace of the argument's type. Moved out of it, a failed comparison would no
// longer print words in this short form.
void PrintTo(const ModelReport::Word& w, std::ostream* os)
{
    *os << w.text.toStdString() << "->" << w.replacement.toStdString() << " x" << w.count;
}
} // namespace veltrin

namespace {

// Without a replacement the corrected spelling equals the spoken one, so tests about order or
// hovering need only a text and a count. Mind the order: the count comes before the replacement
// here, after it in Word.
Word word(const char* text, qint64 count, const char* replacement = nullptr)
{
    // fromUtf8 copies the bytes, so callers may pass a pointer into a temporary string that dies
    // at the end of their expression.
    return { QString::fromUtf8(text), QString::fromUtf8(replacement ? replacement : text), count };
}

// Every character 0.5 × size wide (semibold and medium alike), so a word of n
// characters at 17 points is 8.5 n wide and its pill 24 + 8.5 n.
Words::Measure synthetic(int* calls = nullptr)
{
    // The lambda holds the bare pointer, so the caller's counter must outlive the measure.
    return [calls](const QString& text, double size, QFont::Weight) {
        if (calls)
            ++*calls;
        return double(text.size()) * 0.5 * size;
    };
}

// Flattens a plan column by column, each from top to bottom. Comparing the result with a list
// therefore checks which words were kept and their order at once.
std::vector<Word> shown(const Words::Plan& plan)
{
    std::vector<Word> words;
    for (const auto& column : plan.columns)
        for (const auto& pair : column)
            words.push_back(pair.word);
    return words;
}

TEST(WordsPlan, oneWordIsOneColumnWithTheWidestGap)
{
    const auto plan = Words::plan({ word("jira", 3, "Jira") }, synthetic());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->columns.size(), 1u);
    EXPECT_EQ(plan->gap, 52);
    EXPECT_EQ(plan->size, Words::presets[0]);
    // The old spelling is measured at 15 points: 4 letters × 0.5 × 15 = 30. Halves like these are
    // exact in binary, so comparing doubles for equality holds.
    EXPECT_EQ(plan->hw, std::vector<double> { 4 * 7.5 });
    EXPECT_EQ(plan->pw, std::vector<double> { 24 + 4 * 8.5 });
    EXPECT_EQ(plan->columns[0][0].xw, 24 + 4 * 8.5);
}

TEST(WordsPlan, ordersByCountKeepingTheVocabularysOrderForEqualCounts)
{
    // Two words share the count 2, so only a sort that keeps equal elements in place gives "first"
    // before "second" on each run.
    const auto plan = Words::plan({ word("first", 2), word("most", 5), word("second", 2) }, synthetic());
    ASSERT_TRUE(plan);
    EXPECT_EQ(shown(*plan), (std::vector<Word> { word("most", 5), word("first", 2), word("second", 2) }));
    // Three words split two and one: the left column takes the odd word.
    ASSERT_EQ(plan->columns.size(), 2u);
    EXPECT_EQ(plan->columns[0].size(), 2u);
    EXPECT_EQ(plan->columns[1].size(), 1u);
}

TEST(WordsPlan, showsTheFirstEightInFourAndFour)
{
    std::vector<Word> ten;
    // Counts fall from 10 to 1, so sorting leaves the words in place and ten[7], with count 3,
    // must be the last one shown. The numbered replacements make each word distinguishable.
    for (int i = 0; i < 10; ++i)
        ten.push_back(word("abc", 10 - i, QStringLiteral("w%1").arg(i).toUtf8().constData()));
    const auto plan = Words::plan(ten, synthetic());
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->columns.size(), 2u);
    EXPECT_EQ(plan->columns[0].size(), 4u);
    EXPECT_EQ(plan->columns[1].size(), 4u);
    EXPECT_EQ(shown(*plan).back(), ten[7]);
}

TEST(WordsPlan, triesTheSmallerPresetBeforeANarrowerLimit)
{
    // Two words of 14 letters: at preset 1 two columns take 2 × (30 + 105 +
    // 143) + 36 = 592 points; at preset 2, 2 × (28 + 98 + 134) + 36 = 556.
    const std::vector<Word> words { word("aaaaaaaaaaaaaa", 5), word("bbbbbbbbbbbbbb", 4) };
    const auto plan = Words::plan(words, synthetic());
    ASSERT_TRUE(plan);
    // With the limit at 560 points, 592 is too wide and 556 fits, so the second preset keeps both
    // words.
    EXPECT_EQ(plan->size, Words::presets[1]);
    EXPECT_EQ(plan->gap, 36);
    EXPECT_EQ(shown(*plan).size(), 2u) << "not a narrower limit at preset 1, which would drop nothing";
}

TEST(WordsPlan, aWordTooWideAtEveryLimitIsNeverShown)
{
    // At the first preset the long word's old spelling takes 30 × 7.5 = 225 points and its pill 24
    // + 255 = 279. Its count of 9 sorts it first but doesn't protect it; the rarer "ok" is what
    // remains.
    const auto plan = Words::plan({ word(std::string(30, 'x').c_str(), 9), word("ok", 1) }, synthetic());
    ASSERT_TRUE(plan);
    EXPECT_EQ(shown(*plan), (std::vector<Word> { word("ok", 1) }));
}

TEST(WordsPlan, twoWordsOfAboutOneHundredAndFiftyPointsGiveNoPlan)
{
    // Every text 126 points at any size: yw is 150 (preset 1) or 148 (preset
    // 2). Two columns never fit 560, and below those limits neither word fits.
    const Words::Measure flat = [](const QString&, double, QFont::Weight) { return 126.0; };
    EXPECT_FALSE(Words::plan({ word("first", 2), word("second", 1) }, flat));
    // The same width is fine for a single word, which needs no second column; the pair fails
    // because of the two together.
    EXPECT_TRUE(Words::plan({ word("alone", 2) }, flat));
    // An empty vocabulary gives no plan, so callers must check the result before using it.
    EXPECT_FALSE(Words::plan({}, synthetic()));
}

TEST(WordsPlan, measuresEachWordOncePerPreset)
{
    // Forty long words make the planner go through its presets and limits, where repeated
    // measuring would show up in the count.
    std::vector<Word> words;
    // The letter wraps after "z", so i = 26 gives the same text as i = 0; the two differ only in
    // their counts.
    for (int i = 0; i < 40; ++i)
        words.push_back(word(std::string(28, char('a' + i % 26)).c_str(), i));
    int calls = 0;
    (void)Words::plan(words, synthetic(&calls));
    // An upper bound of 240 calls, not an exact count, so a planner that stops early passes too.
    EXPECT_LE(calls, 40 * 3 * 2);
}

TEST(WordsScreenTiming, theLastRowSettlesAtOnePointTwoSevenSeconds)
{
    // The plan holds one word, yet the test asks for row 3 of column 1: a row's timing depends on
    // its position, not on a word being there.
    WordsScreen screen(*Words::plan({ word("a", 1) }, synthetic()), Ink::make(srgb(0x00A884), false, false));
    screen.setT(1.27);
    // Compared with a tolerance because 1.27 has no exact binary form and the roll may end a
    // rounding error away from 1.
    EXPECT_NEAR(screen.row(1, 3).roll, 1, 1e-9);
    screen.setT(1.26);
    EXPECT_LT(screen.row(1, 3).roll, 1);
    screen.setT(0.06);
    EXPECT_EQ(screen.row(0, 0).rise, 0);
    // A time far past the last row stands for the settled screen, here and in the render test.
    screen.setT(1'000'000);
    const WordsScreen::Row settled = screen.row(1, 3);
    // Each of the five parts must stop at exactly 1; one that kept growing with time would push
    // the sum past 5.
    EXPECT_EQ(settled.rise + settled.slide + settled.show + settled.roll + settled.strike, 5);
}

TEST(WordsScreenHover, leavingARowClearsOnlyItsOwnWord)
{
    WordsScreen screen(
        *Words::plan({ word("a", 2), word("b", 1) }, synthetic()), Ink::make(srgb(0x00A884), false, false));
    // The pointer's entry into a new row may arrive before its exit from the old one. leave()
    // therefore clears the hover only if its word is still the hovered one.
    screen.enter(word("a", 2));
    screen.enter(word("b", 1));
    screen.leave(word("a", 2));
    EXPECT_EQ(screen.hovered(), word("b", 1)) << "A's exit after B's entry keeps B";
    screen.leave(word("b", 1));
    EXPECT_FALSE(screen.hovering());
    // One take reads "time", three read "times". The caption is static: it depends on the word
    // alone.
    EXPECT_EQ(WordsScreen::caption(word("a", 1)), QStringLiteral(": 1 time in your takes"));
    EXPECT_EQ(WordsScreen::caption(word("a", 3)), QStringLiteral(": 3 times in your takes"));
}

// Runs over two switches, dark and pink, in that order in the tuple. ink(), the file names and the
// suite's name function read them by position, so reordering the tuple means changing all three.
class WordsRender : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    [[nodiscard]] Ink ink() const
    {
        const bool dark = std::get<0>(GetParam());
        return std::get<1>(GetParam()) ? Ink::make(srgb(0xFF2D55), true, dark) : Ink::make(srgb(0x00A884), false, dark);
    }
    // Paints the view at twice its size in points, 1360 × 720 pixels, and keeps a picture of each
    // variant on disk for looking at. The tests compare the returned image, so a failed save
    // doesn't fail them.
    QImage render(WordsView& view, const char* name) const
    {
        QImage image(size.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
        // Filled with the scene's background first, so whatever the view leaves unpainted counts
        // as background when pixels are compared.
        image.fill(view.screen()->ink().scene.background);
        QPainter painter(&image);
        painter.scale(2, 2);
        view.paint(&painter);
        // The painter has to let go of the image before it is saved and returned.
        painter.end();
        const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
        QDir().mkpath(folder);
        image.save(folder
            + QStringLiteral("/words-%1-%2-%3.png")
                  .arg(QLatin1StringView(name), QLatin1StringView(std::get<0>(GetParam()) ? "dark" : "light"),
                      QLatin1StringView(std::get<1>(GetParam()) ? "pink" : "jade")));
        return image;
    }
    // Turns a rectangle in points into pixels of the render, so its factor must match the
    // painter's scale: (10, 20) sized 100 × 30 becomes (20, 40) sized 200 × 60.
    static QRect pixels(const QRectF& points)
    {
        return QRect((points.topLeft() * 2).toPoint(), (points.size() * 2).toSize());
    }

    const QSizeF size { 680, 360 };
};

TEST_P(WordsRender, settledRowsAndTheHoveredRowsCaptionAndBorder)
{
    const auto plan = Words::plan({ word("kubernetes", 12, "Kubernetes"), word("jira", 7, "Jira"),
                                      word("pry a", 4, "Priya"), word("post gress", 2, "Postgres") },
        Words::measure());
    ASSERT_TRUE(plan);
    WordsScreen screen(*plan, ink());
    // Both renders are taken at this settled time, so differences between them come from hovering
    // and not from rows still moving.
    screen.setT(1'000'000);
    WordsView view;
    view.setSize(size);
    view.setScreen(&screen);
    const QColor background = screen.ink().scene.background;

    const QImage settled = render(view, "settled");
    const QRect caption = pixels(WordsView::captionRect(size));
    EXPECT_EQ(veltrin::testing::pixelsNear(settled, caption, background, 4), caption.width() * caption.height())
        << "no caption while nothing is hovered";
    // The strike of the first row's old spelling, in `wrong`.
    const QRectF first = view.rowRect(size, 0, 0);
    EXPECT_GT(veltrin::testing::pixelsNear(settled, pixels(first), screen.ink().wrong, 40), 20);

    const auto under = view.rowAt(size, first.center());
    // rowAt undoes rowRect: the centre of a row's rectangle leads back to the same column and row.
    ASSERT_EQ(under, (std::pair { 0, 0 }));
    screen.enter(plan->columns[0][0].word);
    EXPECT_LT(view.captionOpacity(0), 1) << "the caption fades in";
    // Waits for the full opacity, since a render in mid-fade would differ from run to run.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return view.captionOpacity(0) == 1; }));
    EXPECT_EQ(view.captionOpacity(1), 0);
    const QImage hovered = render(view, "hovered");
    EXPECT_LT(veltrin::testing::pixelsNear(hovered, caption, background, 4), caption.width() * caption.height());
    // The pill's border thickens to 1.5 points: more pixels differ from the
    // settled picture in the first row than anywhere else.
    const QRect pill = pixels(first);
    int changed = 0;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence <= in these
    // loops.
    for (int y = pill.top(); y <= pill.bottom(); ++y)
        for (int x = pill.left(); x <= pill.right(); ++x)
            changed += !veltrin::testing::isNear(settled.pixelColor(x, y), hovered.pixelColor(x, y), 3);
    EXPECT_GT(changed, 100);
    const QRect other = pixels(view.rowRect(size, 1, 0));
    int elsewhere = 0;
    for (int y = other.top(); y <= other.bottom(); ++y)
        for (int x = other.left(); x <= other.right(); ++x)
            elsewhere += !veltrin::testing::isNear(settled.pixelColor(x, y), hovered.pixelColor(x, y), 3);
    // The first row of the other column must look the same in both pictures, within the tolerance
    // of 3.
    EXPECT_EQ(elsewhere, 0);
}

TEST(WordsViewHover, thePointerCrossingRowsMovesTheCaptionAndLeavingHidesIt)
{
    const auto plan = Words::plan({ word("aaaa", 2), word("bbbb", 1) }, synthetic());
    ASSERT_TRUE(plan);
    WordsScreen screen(*plan, Ink::make(srgb(0x00A884), false, false));
    WordsView view;
    const QSizeF size(680, 360);
    view.setSize(size);
    view.setScreen(&screen);
    // Sends the hover straight to the view. sendEvent delivers before it returns, so the hovered
    // word can be read on the next line.
    const auto move = [&](QPointF at) {
        QHoverEvent event(QEvent::HoverMove, at, at, QPointF());
        QCoreApplication::sendEvent(&view, &event);
    };
    move(view.rowRect(size, 0, 0).center());
    EXPECT_EQ(screen.hovered(), word("aaaa", 2));
    move(view.rowRect(size, 1, 0).center());
    EXPECT_EQ(screen.hovered(), word("bbbb", 1));
    // The two captions cross-fade, so both ends are awaited: the new one at 1 and the old one at
    // 0.
    ASSERT_TRUE(
        veltrin::testing::waitUntil([&] { return view.captionOpacity(1) == 1 && view.captionOpacity(0) == 0; }));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF());
    QCoreApplication::sendEvent(&view, &leave);
    // The hovered word clears at once, while the caption's opacity needs time to fall to 0.
    EXPECT_FALSE(screen.hovering());
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return view.captionOpacity(1) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Reveal, WordsRender, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
        // GoogleTest wants unique names made of letters and digits, such as "darkPink" or
        // "lightJade".
        return std::string(std::get<0>(info.param) ? "dark" : "light") + (std::get<1>(info.param) ? "Pink" : "Jade");
    });

} // namespace
