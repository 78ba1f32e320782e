/*
 * Checks how level bands are folded into three display groups and how audio and mouth bands are
 * mixed. Both suites are tables: a case holds inputs and the expected result, and one
 * parameterised test body runs them through `groups` or `blend`.
 */
#include "lipreading/ActivityBands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ActivityBands = veltrin::ActivityBands;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct GroupsCase {
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // letters and digits.
    std::string name;
    std::vector<double> bands;
    ActivityBands::Bands groups;
};

class Groups : public testing::TestWithParam<GroupsCase> { };

TEST_P(Groups, foldIntoThreeClampedMeans)
{
    // Exact comparison works because the expected means are sums of powers of two.
    EXPECT_EQ(ActivityBands::groups(GetParam().bands), GetParam().groups);
}

// Short inputs fill the groups from the back. Four values split 1, 1 and 2, so the last group is
// (0.75 + 1) / 2 = 0.875. NaN counts as 0.
INSTANTIATE_TEST_SUITE_P(ActivityBands, Groups,
    testing::Values(GroupsCase { "empty", {}, { 0, 0, 0 } }, GroupsCase { "oneValue", { 0.25 }, { 0, 0, 0.25 } },
        GroupsCase { "oneValueAboveOne", { 3 }, { 0, 0, 1 } },
        GroupsCase { "twoValues", { 0.5, 0.75 }, { 0, 0.5, 0.75 } },
        GroupsCase {
            "twelveAudioBands", { 0, 0.25, 0.5, 0.25, 1, 1, 1, 1, 0.125, 0.125, 0.125, 0.125 }, { 0.25, 1, 0.125 } },
        GroupsCase { "negativeAboveOneAndNaN", { -1, 2, nan }, { 0, 1, 0 } },
        GroupsCase { "fourValues", { 0.5, 0.25, 0.75, 1 }, { 0.5, 0.25, 0.875 } }),
    [](const testing::TestParamInfo<GroupsCase>& info) { return info.param.name; });

struct BlendCase {
    std::string name;
    std::vector<double> audio;
    std::vector<double> video;
    ActivityBands::Bands bands;
    // The audio's weight in the mix; the mouth has the rest.
    double audioShare;
};

class Blending : public testing::TestWithParam<BlendCase> { };

TEST_P(Blending, weighsAudioThreeTimesTheMouth)
{
    const ActivityBands::Blend blend = ActivityBands::blend(GetParam().audio, GetParam().video);
    EXPECT_DOUBLE_EQ(blend.audioShare, GetParam().audioShare);
    for (int band = 0; band < ActivityBands::count; ++band)
        EXPECT_DOUBLE_EQ(blend.bands[band], GetParam().bands[band]) << "band " << band;
}

// Audio at 0.2 weighs 3 × 0.2 = 0.6, as much as the mouth's peak of 0.6, so the share is 0.5 and
// the first band is 0.1 + 0.3 = 0.4. With both silent the share is 1.
INSTANTIATE_TEST_SUITE_P(ActivityBands, Blending,
    testing::Values(
        BlendCase { "stillMouthLeavesTheAudio", std::vector<double>(12, 0.4), { 0, 0, 0 }, { 0.4, 0.4, 0.4 }, 1 },
        BlendCase { "mouthAsNaNLeavesTheAudio", { 0.3, 0.6, 0.9 }, { nan, nan, nan }, { 0.3, 0.6, 0.9 }, 1 },
        BlendCase { "silentAudioLeavesTheMouth", std::vector<double>(12, 0), { 0.1, 0.5, 0.2 }, { 0.1, 0.5, 0.2 }, 0 },
        BlendCase {
            "audioAtAFifthAgainstMouthAtThreeFifths", { 0.2, 0.2, 0.2 }, { 0.6, 0, 0 }, { 0.4, 0.1, 0.1 }, 0.5 },
        BlendCase { "bothSilent", {}, {}, { 0, 0, 0 }, 1 }),
    [](const testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

} // namespace
