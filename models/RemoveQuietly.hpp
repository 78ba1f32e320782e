#pragma once
// Clean-up of model files that is best effort: deletes whatever is at `path`
// (a file, a link, a whole folder; Files::removeTree, which never follows a
// link) and swallows every failure, nothing there included. What cannot go
// stays; the next download or sweep meets it.

#include <QString>

namespace veltrin {

void removeQuietly(const QString& path);

} // namespace veltrin
