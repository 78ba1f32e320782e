#pragma once
// The service's model list: where every model's signed address comes from,
// and where a fresher catalogue comes from. The composition root refreshes
// the catalogue from it once per run, beside the model downloads (before
// them while a routed model is not on disk); the downloader only looks
// addresses up in it.
//
// Main thread or any task; failures are the service's APIError.

#include "catalog/Catalog.hpp"
#include "schemas/Models.hpp"
#include "service/Client.hpp"

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace veltrin::ModelList {

// The service's model list, whole. Throws APIError.
QCoro::Task<Components::Schemas::Models> fetch(Client client, std::stop_token token = {});

// The catalogue lists of a model list answer, in the service's order; none
// when it has no catalogue or no speech entry of a known engine.
[[nodiscard]] std::optional<Catalog::Lists> lists(const Components::Schemas::Models& answer);

// Fetches the model list and stores its catalogue in `catalog` when it has
// one (and settles routing when that changed the stored one); `catalog` must
// outlive the task. Throws APIError.
QCoro::Task<> refreshCatalog(Client client, Catalog& catalog, std::stop_token token = {});

} // namespace veltrin::ModelList
