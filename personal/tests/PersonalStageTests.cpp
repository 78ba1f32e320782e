/*
 * Checks with two tables how a stage is worked out: `reported` turns the service's block into a
 * stage, and `composed` merges such a stage with those of the local audio and video work. The
 * second table feeds `composed` ready-made stages, so it does not depend on the mapping. In
 * `composed` the owner is checked first, then the choice, then the service's stage, and the local
 * work counts once the service is ready.
 */
#include "personal/PersonalStage.hpp"

#include <gtest/gtest.h>

using namespace veltrin;
using namespace veltrin::PersonalStage;
namespace Schemas = veltrin::Components::Schemas;

namespace {

using Status = Schemas::Personal::StatusPayloadValue1;

// The status comes in two forms, a known value and its text, so a case can leave out the first and
// keep the second. Progress is a percentage: the default 45 is expected back as 0.45.
Schemas::Personal block(std::optional<Status> known, std::optional<QString> text, qint64 progress = 45)
{
    return { { known, std::move(text) }, progress, { 120, 300 } };
}

struct MappingCase {
    const char* name;
    Schemas::Personal block;
    Stage stage;
};

class TrainingBlock : public ::testing::TestWithParam<MappingCase> { };

TEST_P(TrainingBlock, mapsToTheServicesStage)
{
    EXPECT_EQ(reported(GetParam().block), GetParam().stage);
}

// Without a known value the text decides: "completed" and "failed" map to their own stages, while
// "queued" or no text at all counts as training with the given progress, so 10 gives 0.1.
INSTANTIATE_TEST_SUITE_P(Table, TrainingBlock,
    ::testing::Values(
        MappingCase { "collecting", block(Status::collecting, u"collecting"_qs), Collecting { 120, 300 } },
        MappingCase { "training", block(Status::training, u"training"_qs), Training { 0.45 } },
        MappingCase { "unknownText", block(std::nullopt, u"queued"_qs), Training { 0.45 } },
        MappingCase { "completedAsText", block(std::nullopt, u"completed"_qs), Ready {} },
        MappingCase { "failedAsText", block(std::nullopt, u"failed"_qs), Failed {} },
        MappingCase { "noStatus", block(std::nullopt, std::nullopt, 10), Training { 0.1 } }),
    [](const auto& info) { return std::string(info.param.name); });

struct ComposingCase {
    const char* name;
    bool ownerMatches;
    bool chosen;
    std::optional<Stage> reported, audio, video;
    std::optional<Stage> stage;
};

class ComposedStage : public ::testing::TestWithParam<ComposingCase> { };

TEST_P(ComposedStage, followsTheLocalWorkOnceTheServiceIsDone)
{
    const ComposingCase& test = GetParam();
    const std::optional<Stage> stage = composed(test.ownerMatches, test.chosen, test.reported, test.audio, test.video);
    EXPECT_EQ(stage, test.stage);
    // Dereferencing an empty optional is undefined, so the names are compared when both sides hold
    // a stage.
    if (stage && test.stage) {
        EXPECT_EQ(name(*stage), name(*test.stage));
    }
}

const std::optional<Stage> none;

// Two downloads are averaged with an unknown one counted as 0: 0.5 and unknown give (0.5 + 0) / 2
// = 0.25. If both are unknown, so is the result.
INSTANTIATE_TEST_SUITE_P(Table, ComposedStage,
    ::testing::Values(
        ComposingCase { "speechAlone", true, false, Ready {}, Downloading { 0.5 }, none, Downloading { 0.5 } },
        ComposingCase {
            "withUnknownVideo", true, false, Ready {}, Downloading { 0.5 }, Downloading {}, Downloading { 0.25 } },
        ComposingCase { "bothUnknown", true, false, Ready {}, Downloading {}, Downloading {}, Downloading {} },
        ComposingCase { "videoSwitching", true, false, Ready {}, Ready {}, Preparing {}, Preparing {} },
        ComposingCase { "compiledNotPreparing", true, false, Ready {}, Stalled {}, Downloading { 0.2 }, Stalled {} },
        ComposingCase { "missingVideoHolderIgnored", true, false, Ready {}, Ready {}, none, Ready {} },
        ComposingCase { "noParts", true, false, Ready {}, none, none, Ready {} },
        ComposingCase { "wholeDownloadsPrepare", true, false, Ready {}, Downloading { 1.0 }, Ready {}, Preparing {} },
        ComposingCase { "serviceStillTraining", true, false, Training { 0.3 }, Stalled {}, none, Training { 0.3 } },
        ComposingCase { "serviceSilent", true, false, none, Ready {}, none, none },
        ComposingCase { "chosenIsReady", true, true, Training { 0.3 }, none, none, Ready {} },
        ComposingCase { "anotherOwner", false, true, Ready {}, Ready {}, none, none }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
