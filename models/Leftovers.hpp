#pragma once
// The sweeper of model files nothing uses any more: earlier releases of a
// model family in a folder (with their unfinished downloads), compiled graphs
// of a model folder that the model does not use, and entries of the
// compiled-model cache made under another system build or before the oldest
// model folder in use.
//
// Contract
// - Stateless. Every removal is best effort (Files::removeTree, which never
//   follows a link): a folder that cannot be listed counts as empty, an entry
//   that cannot be deleted stays, and nothing is reported or logged; only
//   dropCompiledCache() tells its caller why the cache stays.
// - sweep() returns at once; its work runs on the serial queue
//   "models.sweep", one sweep after another. The drop functions run on the
//   caller's thread.
// - This system writes no compiled model to disk and has no build identifier
//   (build() is none), so in production the cache step stops before deleting
//   anything; it is built over whatever cache and build it is given.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin {

namespace Leftovers {

// When a file or folder came to be; the file system's birth time (statx).
class BirthTimes {
public:
    virtual ~BirthTimes();
    // None when the file system cannot tell.
    [[nodiscard]] virtual std::optional<QDateTime> of(const QString& path) const = 0;
    [[nodiscard]] static const BirthTimes& system();
};

// The speaker filter's model folders: the support directory's
// "diarize-v1" when it exists.
[[nodiscard]] QStringList speakerReleases();
// The support directory, where model release folders live.
[[nodiscard]] QString folder();
// Caches/<bundle id>/"compiled-models".
[[nodiscard]] QString compiledCache();
// Deletes the whole compiled-model cache (every model deleted at once); a
// cache that was never made is deleted already. Answers why it stays when
// it does. The caller's thread.
[[nodiscard]] std::optional<QString> dropCompiledCache(const QString& cache = compiledCache());
// The running system's build identifier: none here.
[[nodiscard]] std::optional<QString> build();
// Whether a cache sub-folder's whole name looks like a build identifier
// ("24B83", "23H124a").
[[nodiscard]] bool isBuildFolder(const QString& name);

// On "models.sweep": dropEarlierReleases(family, keeping) in folder(),
// dropUnusedGraphs in folder()/keeping when `graphs` is given, then
// dropStaleCompilations(current) over compiledCache() and build().
void sweep(const QString& family, const QString& keeping, const QStringList& current,
    const std::optional<QSet<QString>>& graphs);
// Deletes every entry of `in` whose lower-cased name begins with `family`,
// except `keeping` and `keeping` + ".partial".
void dropEarlierReleases(const QString& family, const QString& keeping, const QString& in = folder());
// Deletes every entry of `folder` ending in ".mlmodelc" that `keeping`
// does not name; nothing when `keeping` is empty.
void dropUnusedGraphs(const QString& folder, const QSet<QString>& keeping);
// Deletes the cache's other build folders and the entries of its `build`
// folder made before the oldest of `current`; nothing when `current` is
// empty, a folder of it has no birth time, or `build` is none or not in
// the cache.
void dropStaleCompilations(const QStringList& current, const QString& cache, const std::optional<QString>& build,
    const BirthTimes& births = BirthTimes::system());

} // namespace Leftovers

} // namespace veltrin
