#pragma once
// Fixture files on disk: writing them with a mode and reading back what the
// code under test left there.

#include <QByteArray>
#include <QString>

namespace veltrin::testing {

// Writes `contents` to `path` (making its folder) with the given mode; throws
// when the file cannot be written, so a broken fixture never passes silently.
void writeFile(const QString& path, const QByteArray& contents, unsigned mode = 0644);
// The file's bytes; empty when it cannot be read.
[[nodiscard]] QByteArray readFile(const QString& path);
// The permission bits of the item at `path` itself (links not followed); 0 when absent.
[[nodiscard]] unsigned modeOf(const QString& path);

} // namespace veltrin::testing
