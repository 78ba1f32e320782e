/*
 * Reduces a model's state, and how far its holder has opened it, to the one value a view shows.
 */
#include "models/ModelState.hpp"

namespace veltrin {

// Not reading counts as opening, so a model on disk shows as loading here, never as downloaded.
ModelState::ModelState(const Model::State& state, bool reading)
    : ModelState(state, reading ? Opening::open : Opening::opening)
{
}

ModelState::ModelState(const Model::State& state, Opening opening)
{
    switch (state.phase) {
    // The opening has no say before the files are on disk: a download at 0.4 shows 0.4 even for an
    // open holder.
    case Model::Phase::downloading:
        *this = downloading(state.progress);
        return;
    case Model::Phase::compiling:
    case Model::Phase::ready:
        *this = opening == Opening::open ? ready() : opening == Opening::opening ? loading() : downloaded();
        return;
    case Model::Phase::missing:
    case Model::Phase::failed:
        *this = state.unreachable ? unreachable() : missing();
        return;
    }
}

QString ModelState::unreachableText()
{
    return QStringLiteral("Veltrin can\u2019t reach its server. Check your connection, then try again.");
}

ModelState ModelState::of(const Following& following)
{
    // A current model wins over the choice, so the view stays ready while a newly chosen model
    // still downloads.
    if (following.current())
        return ready();
    const Model* chosen = following.chosen();
    return chosen ? ModelState(chosen->state(), false) : missing();
}

} // namespace veltrin
