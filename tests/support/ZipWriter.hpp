#pragma once
// Writes zip archives for tests, entry by entry, with libarchive's writer:
// files, folders, symbolic links and (which the zip format drops) hard links.

#include <QByteArray>
#include <QString>

#include <vector>

namespace veltrin::testing {

struct ZipEntry {
    enum class Type { file, folder, link, hardLink };

    QString name;
    Type type = Type::file;
    QByteArray data {}; // a file's bytes, or a link's target
    int mode = 0644;

    [[nodiscard]] static ZipEntry file(QString name, QByteArray data)
    {
        return { std::move(name), Type::file, std::move(data) };
    }
    [[nodiscard]] static ZipEntry folder(QString name) { return { std::move(name), Type::folder, {}, 0755 }; }
    [[nodiscard]] static ZipEntry link(QString name, QByteArray target)
    {
        return { std::move(name), Type::link, std::move(target), 0777 };
    }
};

// The archive's bytes; `stored` keeps the data uncompressed.
[[nodiscard]] QByteArray zip(const std::vector<ZipEntry>& entries, bool stored = false);
// Writes the archive to `path`.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries);

} // namespace veltrin::testing
