#pragma once
// Where the personal lip-reading releases live, and which compiled graphs a
// lip-reading model folder keeps. The model registry and follower read these;
// the lip-reading subsystem owns the names.
//
// Stateless; any thread. Listing never fails: a folder that cannot be listed
// has no releases.

#include <QSet>
#include <QString>
#include <QStringList>

namespace veltrin {

namespace VideoReleases {

// The support directory's "personal-video": one folder per release id.
[[nodiscard]] QString folder();
// The paths of the entries of folder() whose names neither end in
// ".partial" nor begin with ".", sorted by name.
[[nodiscard]] QStringList releases();
// The compiled graphs a lip-reading model folder keeps.
[[nodiscard]] const QSet<QString>& graphNames();

} // namespace VideoReleases

} // namespace veltrin
