/*
 * Tests the timeline's rows: how a text is split into paragraphs, how far and how long it folds,
 * and what the row model does on copies, clicks and menus. The splitting and folding parts are
 * plain calls with fixed numbers. The model tests share a fixture that records pastes and
 * announcements and replaces the clock, so the checkmark's time passes by advance() and not by
 * waiting. The model asks for a toggle or a delete through signals; whether the row is open is
 * given to it with the take.
 */
#include "insights/Said.hpp"
#include "insights/TimelineRowModel.hpp"
#include "insights/tests/ViewFixtures.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

struct SaidCase {
    const char* name;
    const char* text;
    QStringList paragraphs;
    // The same text on one line, with each break turned into a space.
    const char* flowing;
};

class Paragraphs : public ::testing::TestWithParam<SaidCase> { };

TEST_P(Paragraphs, splitAtBlankLinesAndFlowIntoOneLine)
{
    const Said said = Said::of(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(said.paragraphs, GetParam().paragraphs);
    EXPECT_EQ(said.flowing(), QString::fromUtf8(GetParam().flowing));
}

// A line of nothing but white space counts as blank, and blank lines at the ends or in a series
// leave no empty paragraph. A single line break stays inside its paragraph and becomes a space
// just in the flowing form. Markup passes through as plain characters.
INSTANTIATE_TEST_SUITE_P(Said, Paragraphs,
    ::testing::Values(SaidCase { "two", "one\n\ntwo", { QStringLiteral("one"), QStringLiteral("two") }, "one two" },
        SaidCase { "blank_ends", "a\n \n\n\tb\n\n", { QStringLiteral("a"), QStringLiteral("b") }, "a b" },
        SaidCase { "one_line_break", "first\nsecond", { QStringLiteral("first\nsecond") }, "first second" },
        SaidCase { "only_space", " \n\n  \n ", {}, "" },
        SaidCase { "markup", "<b>bold</b>", { QStringLiteral("<b>bold</b>") }, "<b>bold</b>" }),
    [](const auto& info) { return std::string(info.param.name); });

// The values fit 0.16 seconds plus 0.00045 for each point, held between 0.18 and 0.38: a distance
// of 100 gives 0.205. A negative distance, as in the last line, gives the lower bound.
TEST(Folding, durationFollowsTheDistance)
{
    EXPECT_DOUBLE_EQ(folding::duration(34, 34 + 44.4), 0.18);
    EXPECT_NEAR(folding::duration(34, 134), 0.205, 1e-12);
    EXPECT_DOUBLE_EQ(folding::duration(34, 34 + 488.9), 0.38);
    EXPECT_DOUBLE_EQ(folding::duration(34, 2000), 0.38);
    EXPECT_DOUBLE_EQ(folding::duration(100, 34), 0.18);
}

TEST(Folding, foldsWithMoreThanAPointBeyondThePreviewOrWhileOpen)
{
    EXPECT_FALSE(folding::foldable(0, 0, false));
    // Exactly one point more than the preview does not fold yet.
    EXPECT_FALSE(folding::foldable(34, 35, false));
    EXPECT_TRUE(folding::foldable(34, 35.5, false));
    // An open row folds whatever its heights, or it could not be closed again.
    EXPECT_TRUE(folding::foldable(34, 34, true));
}

TEST(Folding, halfwayTheColumnIsHalfwayAndShowsOnlyTheParagraphs)
{
    // Half of the 100 points between the two heights, added to 34.
    EXPECT_DOUBLE_EQ(folding::height(34, 134, 0.5), 84);
    // The first argument picks the paragraphs (true) or the preview (false). Halfway through, the
    // paragraphs are fully visible and the preview is gone, so the two do not overlap.
    EXPECT_DOUBLE_EQ(folding::opacity(false, true, 0.5), 0);
    EXPECT_DOUBLE_EQ(folding::opacity(true, true, 0.5), 1);
    EXPECT_DOUBLE_EQ(folding::opacity(false, true, 0), 1);
    EXPECT_DOUBLE_EQ(folding::opacity(true, true, 0), 0);
    EXPECT_DOUBLE_EQ(folding::opacity(false, false, 0.5), 1); // a text that does not fold keeps its preview
}

class Row : public ::testing::Test {
protected:
    // An empty application and a text of two paragraphs; the last flag says whether the row is
    // open.
    Row() { model.setTake({ QStringLiteral("one\n\ntwo"), QString(), QStringLiteral("9:41"), {}, true, true, false }); }
    // The icon store outlives its loads, as the program's does.
    ~Row() override
    {
        // This runs before the members are destroyed, so loads still under way finish while the
        // icon store exists.
        EXPECT_TRUE(veltrin::testing::waitUntil([this] { return icons.icons.loading().isEmpty(); }));
    }

    veltrin::testing::EmptyIcons icons;
    MenuTracking menus;
    struct Recorder final : Announcer {
        void announce(const QString& text) override { said.append(text); }
        QStringList said;
    } announcer;
    QStringList pasted;
    veltrin::testing::FakeClock fakeClock;
    // Declared last, as it is built from the members above and must be destroyed before them.
    TimelineRowModel model { icons.icons, menus, announcer, [this](const QString& text) { pasted.append(text); },
        fakeClock };
};

TEST(TimelineRow, railSegmentsOfFirstLastAndSingleRows)
{
    const QSizeF size(600, 58);
    EXPECT_EQ(TimelineRowModel::rail(size, false, true), QList { QRectF(89.5, 33.5, 1, 24.5) });
    EXPECT_EQ(TimelineRowModel::rail(size, true, false), QList { QRectF(89.5, 0, 1, 7.5) });
    EXPECT_TRUE(TimelineRowModel::rail(size, false, false).isEmpty());
    EXPECT_EQ(TimelineRowModel::rail({ 600, 30 }, true, true), QList { QRectF(89.5, 0, 1, 7.5) });
}

TEST_F(Row, twoCopiesEndTheCheckmarkAfterTheSecond)
{
    // The clock may move once the model is sleeping on it; an earlier advance would not count
    // towards that sleep.
    const auto waiting = [this] { return veltrin::testing::waitUntil([this] { return fakeClock.sleepers() == 1; }); };
    model.copy();
    EXPECT_TRUE(model.isCopied());
    ASSERT_TRUE(waiting());
    fakeClock.advance(std::chrono::milliseconds(800));
    model.copy();
    ASSERT_TRUE(waiting());
    fakeClock.advance(std::chrono::milliseconds(1000)); // 1.8 s after the first copy
    // Gives a timeout left over from the first copy the chance to run, which would wrongly clear
    // the checkmark here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.isCopied());
    fakeClock.advance(std::chrono::milliseconds(200)); // 1.2 s after the second
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !model.isCopied(); }));
    EXPECT_EQ(pasted, (QStringList { QStringLiteral("one\n\ntwo"), QStringLiteral("one\n\ntwo") }));
    EXPECT_EQ(announcer.said, (QStringList { QStringLiteral("Copied"), QStringLiteral("Copied") }));
    EXPECT_EQ(model.copies(), 2);
}

TEST_F(Row, anEmptyAppIsUnknownAndATakeWithoutTextOffersOnlyDelete)
{
    EXPECT_EQ(model.app(), QStringLiteral("Unknown app"));
    EXPECT_EQ(model.accessibleValue(), QStringLiteral("Unknown app, 9:41"));
    EXPECT_EQ(model.actions(), (QStringList { QStringLiteral("Copy"), QStringLiteral("Delete") }));
    // White space alone counts as no text: Copy is not offered, copy() pastes nothing and a click
    // asks for no toggle.
    model.setTake({ QStringLiteral(" \n\n "), QStringLiteral("firefox"), QStringLiteral("9:41"),
        QStringLiteral("Yesterday"), false, false, false });
    EXPECT_EQ(model.accessibleLabel(), QStringLiteral("Nothing recognised"));
    EXPECT_EQ(model.accessibleValue(), QStringLiteral("firefox, 9:41, Yesterday"));
    EXPECT_EQ(model.actions(), QStringList { QStringLiteral("Delete") });
    model.copy();
    EXPECT_TRUE(pasted.isEmpty());
    int toggles = 0;
    QObject::connect(&model, &TimelineRowModel::toggleRequested, [&] { ++toggles; });
    model.click();
    EXPECT_EQ(toggles, 0);
}

TEST_F(Row, aFoldingTextOffersExpandThenCollapse)
{
    int toggles = 0, deletes = 0;
    QObject::connect(&model, &TimelineRowModel::toggleRequested, [&] { ++toggles; });
    QObject::connect(&model, &TimelineRowModel::deleteRequested, [&] { ++deletes; });
    model.click(); // not measured yet: does not fold
    EXPECT_EQ(toggles, 0);
    // The preview's height and the full height: 51 is 17 points more than 34, so the row now
    // folds.
    model.setShown(34);
    model.setWhole(51);
    EXPECT_EQ(
        model.actions(), (QStringList { QStringLiteral("Expand"), QStringLiteral("Copy"), QStringLiteral("Delete") }));
    model.click();
    EXPECT_EQ(toggles, 1);
    // The click changed nothing in the model itself, so the open state is handed in as the row's
    // owner would do it.
    model.setTake({ QStringLiteral("one\n\ntwo"), QString(), QStringLiteral("9:41"), {}, true, true, true });
    model.setWhole(34); // fits now, but an open row still folds back
    EXPECT_EQ(model.actions().first(), QStringLiteral("Collapse"));
    model.perform(QStringLiteral("Collapse"));
    model.perform(QStringLiteral("Delete"));
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(deletes, 1);
}

TEST_F(Row, anOpenMenuKeepsTheHoverLookUntilItCloses)
{
    // A menu belongs to the row that is hovered when it begins. From then on it holds the row's
    // look by itself, even after the pointer has left.
    menus.begin(); // not hovered: not this row's menu
    EXPECT_FALSE(model.isMenu());
    model.setHovering(true);
    menus.begin();
    model.setHovering(false);
    EXPECT_TRUE(model.isWashed());
    EXPECT_TRUE(model.isButtonShown());
    menus.end();
    EXPECT_FALSE(model.isWashed());
    EXPECT_FALSE(model.isButtonShown());
}

} // namespace
