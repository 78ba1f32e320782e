/*
 * Checks how the state of a model on disk is turned into the state shown for whoever holds it.
 * Each row of a table gives one model state and the result expected for each kind of holder, so
 * the rows can be read as the mapping itself. A holder is described either by whether it reads the
 * model or by how far its own opening has come.
 */
#include "models/ModelState.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Phase = Model::Phase;
using Opening = ModelState::Opening;

// Compiling and ready give the same result: the files are there, so what counts is whether the
// holder reads them. A failed model is shown as missing here, because its state is not marked
// unreachable.
TEST(ModelState, mapsTheModelsStateForAHolderThatReadsItOrNot)
{
    struct Case {
        Model::State model;
        ModelState reading;
        ModelState notReading;
    };
    for (const Case& c : {
             Case { Model::State::downloading(0.25), ModelState::downloading(0.25), ModelState::downloading(0.25) },
             Case { { Phase::compiling, 0 }, ModelState::ready(), ModelState::loading() },
             Case { { Phase::ready, 0 }, ModelState::ready(), ModelState::loading() },
             Case { { Phase::missing, 0 }, ModelState::missing(), ModelState::missing() },
             Case { { Phase::failed, 0 }, ModelState::missing(), ModelState::missing() },
         }) {
        EXPECT_EQ(ModelState(c.model, true), c.reading);
        EXPECT_EQ(ModelState(c.model, false), c.notReading);
    }
    // Busy covers a download even at 0 progress, and loading; a state that waits for somebody to
    // act is not busy.
    EXPECT_TRUE(ModelState::downloading(0).isBusy());
    EXPECT_TRUE(ModelState::loading().isBusy());
    EXPECT_FALSE(ModelState::ready().isBusy());
    EXPECT_FALSE(ModelState::missing().isBusy());
    EXPECT_FALSE(ModelState::downloaded().isBusy());
}

// A holder that opens its model itself shows its own opening once the model
// is on disk, and the model's state before.
TEST(ModelState, mapsTheModelsStateForAHolderThatOpensIt)
{
    // The three results differ just for compiling and ready. While the model is downloading,
    // missing or failed, the holder's own opening has no influence.
    struct Case {
        Model::State model;
        ModelState closed;
        ModelState opening;
        ModelState open;
    };
    for (const Case& c : {
             Case { Model::State::downloading(0.5), ModelState::downloading(0.5), ModelState::downloading(0.5),
                 ModelState::downloading(0.5) },
             Case { { Phase::compiling, 0 }, ModelState::downloaded(), ModelState::loading(), ModelState::ready() },
             Case { { Phase::ready, 0 }, ModelState::downloaded(), ModelState::loading(), ModelState::ready() },
             Case { { Phase::missing, 0 }, ModelState::missing(), ModelState::missing(), ModelState::missing() },
             Case { { Phase::failed, 0 }, ModelState::missing(), ModelState::missing(), ModelState::missing() },
         }) {
        EXPECT_EQ(ModelState(c.model, Opening::closed), c.closed);
        EXPECT_EQ(ModelState(c.model, Opening::opening), c.opening);
        EXPECT_EQ(ModelState(c.model, Opening::open), c.open);
    }
}

} // namespace
} // namespace veltrin
