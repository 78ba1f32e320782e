/*
 * Takes the entries in list order and stops at the first full match, so the list's order is the
 * ranking.
 */
#include "models/ModelChoice.hpp"

namespace veltrin {

std::optional<CatalogModel> ModelChoice::choose(const QList<CatalogModel>& models, const QStringList& codes)
{
    if (models.isEmpty())
        return std::nullopt;
    for (const CatalogModel& model : models) {
        // With no codes this is true at once, so the first entry wins.
        const bool coversAll = std::all_of(
            codes.begin(), codes.end(), [&](const QString& code) { return model.languages.contains(code); });
        if (coversAll)
            return model;
    }
    return models.first();
}

} // namespace veltrin
