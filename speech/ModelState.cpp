/*
 * Maps a model's phase to a ModelState: progress counts only while downloading, and a compiling or
 * ready model becomes ready only once `reading` is true.
 */
#include "speech/ModelState.hpp"

namespace veltrin {

ModelState::ModelState(const Model::State& state, bool reading)
{
    switch (state.phase) {
    case Model::Phase::downloading:
        *this = downloading(state.progress);
        return;
    case Model::Phase::compiling:
    case Model::Phase::ready:
        *this = reading ? ready() : loading();
        return;
    case Model::Phase::missing:
    case Model::Phase::failed:
        *this = missing();
        return;
    }
}

} // namespace veltrin
