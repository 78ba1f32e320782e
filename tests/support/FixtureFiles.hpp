#pragma once
// Fixture files on disk: writing them with a mode and reading back what the
// code under test left there.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace veltrin::testing {

// Writes `contents` to `path` (making its folder) with the given mode; throws
// when the file cannot be written, so a broken fixture never passes silently.
void writeFile(const QString& path, const QByteArray& contents, unsigned mode = 0644);
// The file's bytes; empty when it cannot be read.
[[nodiscard]] QByteArray readFile(const QString& path);
// The permission bits of the item at `path` itself (links not followed); 0 when absent.
[[nodiscard]] unsigned modeOf(const QString& path);
// The target a symbolic link names, as written in it; empty when `path` is none.
[[nodiscard]] QString linkTarget(const QString& path);
// Every item below `root`, a line each, sorted: its path, its type and
// permission bits, and a link's target or a file's bytes. Two trees are
// alike when their descriptions are equal.
[[nodiscard]] QString describeTree(const QString& root);

// The Info.plist of the bundle folder `bundle`, of string values (a QVariant
// that is not a string is written as an integer).
void writeInfo(const QString& bundle, const QVariantMap& info);

} // namespace veltrin::testing
