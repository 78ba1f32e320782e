/*
 * Builds zip archives in memory with libarchive and can write them to disk. zip() writes a header
 * for each entry in list order, followed by the data of regular files, while collect() gathers the
 * bytes libarchive emits into the array zip() returns. writeZip() stores that array at a path. A
 * failure to open the writer, write a header or write the file is thrown as std::runtime_error.
 */
#include "tests/support/ZipWriter.hpp"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace veltrin::testing {
namespace {

// Returning the full length tells libarchive that the whole buffer was taken.
la_ssize_t collect(struct archive*, void* bytes, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(bytes)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

} // namespace

QByteArray zip(const std::vector<ZipEntry>& entries, bool stored)
{
    QByteArray bytes;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // A last block size of 1 keeps libarchive from padding the end of the output to a full block.
    archive_write_set_bytes_in_last_block(writer, 1);
    // The option is addressed to the zip format, so the format has to be set before it.
    if (stored)
        archive_write_set_options(writer, "zip:compression=store");
    if (archive_write_open(writer, &bytes, nullptr, collect, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("cannot open the zip writer");
    for (const ZipEntry& source : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, source.name.toUtf8().constData());
        archive_entry_set_perm(entry, mode_t(source.mode));
        switch (source.type) {
        case ZipEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, source.data.size());
            break;
        case ZipEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipEntry::Type::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, source.data.constData());
            break;
        case ZipEntry::Type::hardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, source.data.constData());
            // The data field holds the link's target here, not content, so the size is 0 and no
            // data follows the header.
            archive_entry_set_size(entry, 0);
            break;
        }
        // Warnings throw as well, since anything but ARCHIVE_OK counts as failure.
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        if (source.type == ZipEntry::Type::file && !source.data.isEmpty())
            archive_write_data(writer, source.data.constData(), size_t(source.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory through collect(), so the array is complete only
    // after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

void writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(zip(entries)) < 0)
        throw std::runtime_error("cannot write the zip");
}

} // namespace veltrin::testing
