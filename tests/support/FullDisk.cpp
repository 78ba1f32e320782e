/*
 * Puts a byte budget in front of the real file system. Files opened or created here are wrapped in
 * a LimitedFile, whose writes reserve room from the owning FullDisk, pass the permitted part on
 * and return what was not used. The remaining operations go straight to the machine and cost
 * nothing. The constructor installs the object as the shared file system and the destructor
 * removes it, so its scope must enclose the code that uses it.
 */
#include "tests/support/FullDisk.hpp"

#include "platform/system/FileError.hpp"

#include <algorithm>
#include <cerrno>

namespace veltrin::testing {

class FullDisk::LimitedFile final : public OpenFile {
public:
    LimitedFile(FullDisk& disk, std::unique_ptr<OpenFile> file, QString path)
        : m_disk(disk)
        , m_file(std::move(file))
        , m_path(std::move(path))
    {
    }

    qint64 size() override { return m_file->size(); }

    qint64 write(QByteArrayView bytes) override
    {
        // Room is reserved before writing, so two threads cannot spend the same bytes. With 10
        // left, a write of 4 leaves 6, a write of 8 is cut to 6, and the next one throws ENOSPC.
        const qint64 room = m_disk.take(bytes.size());
        if (room == 0)
            throw platform::FileError(QStringLiteral("write"), m_path, ENOSPC);
        qint64 written = 0;
        try {
            written = m_file->write(bytes.first(room));
        } catch (...) {
            // A write that throws counts as having stored nothing, so its whole reservation
            // returns.
            m_disk.giveBack(room);
            throw;
        }
        // The real file may write less than it was offered; only the bytes it accepted stay
        // charged.
        m_disk.giveBack(room - written);
        return written;
    }

    void truncate(qint64 size) override { m_file->truncate(size); }
    void sync() override { m_file->sync(); }

private:
    // A plain reference, so the disk must outlive the files opened through it.
    FullDisk& m_disk;
    std::unique_ptr<OpenFile> m_file;
    QString m_path;
};

FullDisk::FullDisk()
{
    // Not owned by the shared pointer: the disk lives as long as the test's scope.
    FileSystem::setShared(std::shared_ptr<FileSystem>(std::shared_ptr<void>(), this));
}

FullDisk::~FullDisk()
{
    FileSystem::setShared(nullptr);
}

// Replaces the remaining room rather than adding to it; nullopt lifts the limit.
void FullDisk::setRoom(std::optional<qint64> bytes)
{
    const std::lock_guard lock(m_mutex);
    m_room = bytes;
}

qint64 FullDisk::take(qint64 wanted)
{
    const std::lock_guard lock(m_mutex);
    if (!m_room)
        return wanted;
    const qint64 taken = std::min(wanted, *m_room);
    *m_room -= taken;
    return taken;
}

void FullDisk::giveBack(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    if (m_room)
        *m_room += bytes;
}

std::unique_ptr<FullDisk::OpenFile> FullDisk::openForAppending(const QString& path)
{
    return std::make_unique<LimitedFile>(*this, m_machine.openForAppending(path), path);
}

std::unique_ptr<FullDisk::OpenFile> FullDisk::createFile(const QString& path)
{
    return std::make_unique<LimitedFile>(*this, m_machine.createFile(path), path);
}

void FullDisk::createFolder(const QString& path)
{
    m_machine.createFolder(path);
}

void FullDisk::rename(const QString& source, const QString& target)
{
    m_machine.rename(source, target);
}

void FullDisk::syncFile(const QString& path)
{
    m_machine.syncFile(path);
}

void FullDisk::syncFolder(const QString& path)
{
    m_machine.syncFolder(path);
}

// Removing a file returns no room to the budget; a test that wants space again calls setRoom().
void FullDisk::removeFile(const QString& path)
{
    m_machine.removeFile(path);
}

void FullDisk::removeFolder(const QString& path)
{
    m_machine.removeFolder(path);
}

QList<FullDisk::Entry> FullDisk::entries(const QString& path)
{
    return m_machine.entries(path);
}

qint64 FullDisk::modified(const QString& path)
{
    return m_machine.modified(path);
}

} // namespace veltrin::testing
