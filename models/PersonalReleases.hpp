#pragma once
// The user's personal model releases as routing sees them: where the personal
// speech releases live, which exist, and the catalogue entry of the release
// the user chose for a kind. The personal-model subsystem owns the names.
//
// Stateless; any thread. Nothing fails: a folder that cannot be listed has no
// releases, and a stored release id that is not one plain name gives no entry.

#include "catalog/CatalogModel.hpp"
#include "catalog/ModelKind.hpp"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin {

class Catalog;

namespace platform {
class Defaults;
}

namespace PersonalReleases {

// The support directory's "personal-audio": one folder per release id.
[[nodiscard]] QString folder();
// The paths of the entries of folder() whose names neither end in
// ".partial" nor begin with ".", sorted by name.
[[nodiscard]] QStringList releases();
// The release folders in `root`, by name: every entry but those whose
// name starts with "." or ends with ".partial" (a download in progress).
[[nodiscard]] QStringList releasesIn(const QString& root);
// The defaults key of the chosen release of a kind: "audioModel", "videoModel".
[[nodiscard]] QString key(ModelKind kind);
// The entry of the release of `kind` chosen in `defaults`: none when no
// release is chosen, its id is refused as a folder name, or nothing is on
// disk for it. Otherwise: that id, no address, the engine parakeet (speech)
// or none (video), the languages of the first entry of that kind in
// `catalog` with the same engine, personal.
[[nodiscard]] std::optional<CatalogModel> entry(
    const Catalog& catalog, const platform::Defaults& defaults, ModelKind kind);
// The personal entry of the release `id` of `kind`, as entry() describes it.
[[nodiscard]] CatalogModel release(const Catalog& catalog, ModelKind kind, const QString& id);

} // namespace PersonalReleases

} // namespace veltrin
