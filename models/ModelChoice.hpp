#pragma once
// The choice rule of routing: for a list of catalogue entries and the wanted
// language codes, the first entry that recognises every wanted code, else the
// first entry; none for an empty list. Order and duplicates of the codes do
// not matter. Pure; any thread.

#include "catalog/CatalogModel.hpp"

#include <QList>
#include <QStringList>

#include <optional>

namespace veltrin {

namespace ModelChoice {

[[nodiscard]] std::optional<CatalogModel> choose(const QList<CatalogModel>& models, const QStringList& codes);

} // namespace ModelChoice

} // namespace veltrin
