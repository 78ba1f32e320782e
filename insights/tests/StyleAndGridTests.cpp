/*
 * Checks the small calculations behind the statistics view: percent texts, shares, heat shades,
 * the geometry of the activity grid and the place of a tooltip card. Most are tables of inputs and
 * results, where one parameterised test makes a single call for each entry and compares the
 * answer. The cases share no state, so entries can be added or reordered freely. A name in an
 * entry becomes part of the test's name and must be unique within its table and made of letters,
 * digits and underscores.
 */
#include "insights/ActivityGrid.hpp"
#include "insights/StatisticsStyle.hpp"
#include "insights/TooltipPlacement.hpp"
#include "ui/Surface.hpp"

#include <gmock/gmock.h>

#include <limits>

using namespace veltrin;

namespace {

struct PercentCase {
    const char* name;
    // A fraction of one, not a percentage: 0.42 reads as 42%.
    double share;
    const char* text;
};

class Percent : public ::testing::TestWithParam<PercentCase> { };

TEST_P(Percent, roundsHalvesAwayFromZeroWithALessThanForm)
{
    EXPECT_EQ(StatisticsStyle::percent(GetParam().share), QString::fromUtf8(GetParam().text));
}

// Halves move away from zero on both sides: 12.5 becomes 13 and -12.5 becomes -13. A share above
// zero that would round to nothing reads <1%, which keeps it apart from a true zero. Not-a-number
// reads as 0%, and infinity still gives a finite text.
INSTANTIATE_TEST_SUITE_P(StatisticsStyle, Percent,
    ::testing::Values(PercentCase { "zero", 0, "0%" }, PercentCase { "under_half_a_percent", 0.0049, "<1%" },
        PercentCase { "tiny", 0.004, "<1%" }, PercentCase { "half_a_percent", 0.005, "1%" },
        PercentCase { "twelve_and_a_half", 0.125, "13%" }, PercentCase { "fortytwo", 0.42, "42%" },
        PercentCase { "nearly_all", 0.995, "100%" }, PercentCase { "all", 1, "100%" },
        PercentCase { "above_all", 1.234, "123%" }, PercentCase { "negative", -0.125, "-13%" },
        PercentCase { "not_a_number", std::numeric_limits<double>::quiet_NaN(), "0%" },
        PercentCase { "infinite", std::numeric_limits<double>::infinity(), "100000000000000000%" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatisticsStyle, shareIsZeroWithoutAPositiveWhole)
{
    EXPECT_EQ(StatisticsStyle::share(30, 120), 0.25);
    // A zero or negative whole gives 0 in place of a division.
    EXPECT_EQ(StatisticsStyle::share(30, 0), 0);
    EXPECT_EQ(StatisticsStyle::share(30, -5), 0);
}

struct IntensityCase {
    double seconds;
    double maximum;
    int level;
};

class Intensity : public ::testing::TestWithParam<IntensityCase> { };

TEST_P(Intensity, shadesInQuartersOfTheBusiestDay)
{
    // The usage's first field is its seconds; the others are constant here.
    EXPECT_EQ(StatisticsStyle::intensity({ GetParam().seconds, 0, 1, 0, 0 }, GetParam().maximum), GetParam().level);
}

// The upper bound belongs to its quarter: 25 of 100 is level 1 and 25.1 is level 2. Time beyond
// the maximum stays at 4, some time against a maximum of zero still shows as 1, and zero or
// negative time is 0.
INSTANTIATE_TEST_SUITE_P(StatisticsStyle, Intensity,
    ::testing::Values(IntensityCase { 0, 100, 0 }, IntensityCase { 1, 100, 1 }, IntensityCase { 25, 100, 1 },
        IntensityCase { 25.1, 100, 2 }, IntensityCase { 50, 100, 2 }, IntensityCase { 60, 100, 3 },
        IntensityCase { 75, 100, 3 }, IntensityCase { 76, 100, 4 }, IntensityCase { 100, 100, 4 },
        IntensityCase { 250, 100, 4 }, IntensityCase { 5, 0, 1 }, IntensityCase { 0, 0, 0 },
        IntensityCase { -3, 100, 0 }));

TEST(StatisticsStyle, fiveShadesTheFirstWithoutTheAccent)
{
    for (const bool dark : { false, true }) {
        const auto pink = StatisticsStyle::activityColors(QColor(255, 45, 85), dark);
        const auto jade = StatisticsStyle::activityColors(QColor(0, 135, 90), dark);
        // An ASSERT, since the lines below index up to 4.
        ASSERT_EQ(pink.size(), 5);
        EXPECT_EQ(pink[0], jade[0]);
        EXPECT_EQ(pink[0], Surface::color(Surface::Name::control, dark));
        // Between the plain first shade and the full accent, the opacity rises with the level.
        EXPECT_NEAR(pink[1].alphaF(), 0.22, 0.01);
        EXPECT_NEAR(pink[3].alphaF(), 0.68, 0.01);
        EXPECT_EQ(pink[4], QColor(255, 45, 85));
    }
    // The light value comes first, the dark one second; 0x2B2B32 is 43, 43, 50.
    EXPECT_EQ(StatisticsStyle::adaptive(0xFBFBFC, 0x2B2B32, false), QColor(251, 251, 252));
    EXPECT_EQ(StatisticsStyle::adaptive(0xFBFBFC, 0x2B2B32, true), QColor(43, 43, 50));
}

struct HitCase {
    const char* name;
    double width;
    QPointF point;
    std::optional<int> cell;
};

class GridHit : public ::testing::TestWithParam<HitCase> { };

TEST_P(GridHit, findsTheCellWithHalfOpenSquares)
{
    const ActivityGrid grid { 53 };
    EXPECT_EQ(grid.index(GetParam().point, GetParam().width), GetParam().cell);
}

// At width 608 a cell is 10 wide with gaps of 1.5, so columns start every 11.5 and cells are
// numbered down each column of seven. The point at 11.5 therefore opens cell 7, while 10.7 falls
// in the gap. The bottom row spans 69 to 79, which takes in 78.9 but not 80. A width of 50 is less
// than the 78 that the 52 gaps need, so no cell is found.
INSTANTIATE_TEST_SUITE_P(ActivityGrid, GridHit,
    ::testing::Values(HitCase { "second_column_top", 608, { 11.5, 0 }, 7 }, HitCase { "first_cell", 608, { 0, 0 }, 0 },
        HitCase { "gap_after_first", 608, { 10.7, 5 }, std::nullopt },
        HitCase { "right_edge", 608, { 608, 5 }, std::nullopt },
        HitCase { "below_last_row", 608, { 5, 80 }, std::nullopt }, HitCase { "bottom_row", 608, { 5, 78.9 }, 6 },
        HitCase { "negative", 608, { -1, 5 }, std::nullopt }, HitCase { "no_width", 0, { 0, 0 }, std::nullopt },
        HitCase { "too_narrow", 50, { 0, 0 }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityGrid, measuresCellsAndHeight)
{
    const ActivityGrid grid { 53 };
    // 53 cells of 10 and 52 gaps of 1.5 make 608; seven cells and six gaps make the height of 79.
    EXPECT_DOUBLE_EQ(grid.cell(608), 10);
    EXPECT_DOUBLE_EQ(grid.height(608), 79);
    // Cell 8 is the second row of the second column.
    EXPECT_EQ(grid.rect(8, 608), QRectF(11.5, 11.5, 10, 10));
    EXPECT_DOUBLE_EQ(grid.cell(0), 0);
    // Without a width the cells shrink to zero and the six gaps remain.
    EXPECT_DOUBLE_EQ(grid.height(0), 9);
    EXPECT_DOUBLE_EQ(ActivityGrid::width(std::nullopt), 300);
    EXPECT_DOUBLE_EQ(ActivityGrid::width(420), 420);
}

struct PlaceCase {
    const char* name;
    QSizeF overlay;
    QRectF target;
    QSizeF card;
    QPointF corner;
};

class Placement : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(Placement, keepsTheCardInsideTheOverlay)
{
    const auto& c = GetParam();
    EXPECT_EQ(TooltipPlacement::place(c.overlay, c.target, c.card), c.corner);
}

// The card is centred on the target and sits 12 above it: 300 - 100 gives x 200 and 300 - 80 - 12
// gives y 208. Too near the top it goes 12 below instead, at 40 + 10 + 12 = 62. A margin of 10
// holds at the edges, so on the right x stops at 600 - 200 - 10 = 390. When the card cannot fit at
// all, the left or top margin wins.
INSTANTIATE_TEST_SUITE_P(TooltipPlacement, Placement,
    ::testing::Values(PlaceCase { "above", { 600, 500 }, { 290, 300, 20, 10 }, { 200, 80 }, { 200, 208 } },
        PlaceCase { "near_the_top_goes_below", { 600, 500 }, { 290, 40, 20, 10 }, { 200, 80 }, { 200, 62 } },
        PlaceCase { "near_the_right_edge", { 600, 500 }, { 580, 300, 10, 10 }, { 200, 80 }, { 390, 208 } },
        PlaceCase { "near_the_left_edge", { 600, 500 }, { 0, 300, 10, 10 }, { 200, 80 }, { 10, 208 } },
        PlaceCase { "narrower_than_the_card", { 150, 500 }, { 70, 300, 10, 10 }, { 200, 80 }, { 10, 208 } },
        PlaceCase { "taller_than_the_room", { 600, 200 }, { 290, 60, 20, 10 }, { 200, 400 }, { 200, 10 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TooltipPlacement, offersAtMost216Points)
{
    EXPECT_DOUBLE_EQ(TooltipPlacement::width(1000), 216);
    // 150 less a margin of 10 on each side.
    EXPECT_DOUBLE_EQ(TooltipPlacement::width(150), 130);
}

} // namespace
