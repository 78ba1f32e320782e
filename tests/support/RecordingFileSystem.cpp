/*
 * Logs file operations and then passes them to the machine's file system. The overrides, and the
 * write, truncate and sync of a RecordedFile, first go through record(), which numbers the call by
 * its place in m_calls, runs the test's hook and throws if that number was chosen to fail. Only
 * when record() returns does the real operation run, so a failed call leaves the disk untouched.
 */
#include "tests/support/RecordingFileSystem.hpp"

#include "platform/system/FileError.hpp"

namespace veltrin::testing {

// Wraps an open file so that work on it lands in the same numbered log as the calls on paths. It
// refers back to the file system, which must outlive it.
class RecordingFileSystem::RecordedFile final : public OpenFile {
public:
    RecordedFile(RecordingFileSystem& files, std::unique_ptr<OpenFile> file, QString path)
        : m_files(files)
        , m_file(std::move(file))
        , m_path(std::move(path))
    {
    }

    // Adds no line, so asking for the size does not shift the call numbers failAt() uses.
    qint64 size() override { return m_file->size(); }

    qint64 write(QByteArrayView bytes) override
    {
        m_files.record(QStringLiteral("write"), m_path);
        return m_file->write(bytes);
    }

    void truncate(qint64 size) override
    {
        m_files.record(QStringLiteral("truncate"), m_path);
        m_file->truncate(size);
    }

    void sync() override
    {
        m_files.record(QStringLiteral("sync"), m_path);
        m_file->sync();
    }

    // Not a call of its own: a hint that promises nothing and cannot fail.
    void startWriting() override { m_file->startWriting(); }

private:
    RecordingFileSystem& m_files;
    std::unique_ptr<OpenFile> m_file;
    QString m_path;
};

RecordingFileSystem::RecordingFileSystem(QString root)
    : m_root(std::move(root))
{
    // Not owned by the shared pointer: the file system lives as long as the test's scope.
    FileSystem::setShared(std::shared_ptr<FileSystem>(std::shared_ptr<void>(), this));
}

RecordingFileSystem::~RecordingFileSystem()
{
    FileSystem::setShared(nullptr);
}

QStringList RecordingFileSystem::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

// `call` counts from the first call ever recorded, not from now: with four lines in calls(),
// failAt(4, ENOSPC) fails the next one. There is one slot, so a second failAt() replaces the
// first, and since the log only grows a failure strikes at most once.
void RecordingFileSystem::failAt(int call, int error)
{
    const std::lock_guard lock(m_mutex);
    m_failure = std::pair(call, error);
}

void RecordingFileSystem::before(std::function<void(const QString&)> hook)
{
    const std::lock_guard lock(m_mutex);
    m_before = std::move(hook);
}

// With the root /tmp/a, /tmp/a/b/c becomes b/c. The slash belongs to the prefix, so /tmp/ab/c and
// the root itself stay whole.
QString RecordingFileSystem::relative(const QString& path) const
{
    if (path.startsWith(m_root + QLatin1Char('/')))
        return path.mid(m_root.size() + 1);
    return path;
}

void RecordingFileSystem::record(const QString& operation, const QString& path, const QString& target)
{
    QString line = operation + QLatin1Char(' ') + relative(path);
    if (!target.isEmpty())
        line += QLatin1Char(' ') + relative(target);
    std::function<void(const QString&)> hook;
    std::optional<int> error;
    {
        const std::lock_guard lock(m_mutex);
        // Compared before the line is appended, while the size still equals this call's own
        // number: with two lines kept, this is call 2. The failing call gets its line as well.
        if (m_failure && m_failure->first == m_calls.size())
            error = m_failure->second;
        m_calls.append(line);
        // Copied under the lock and run after it is released, so the hook can call calls() or
        // failAt() without a deadlock. A hook that makes recorded calls on this file system is
        // itself run again for each of them.
        hook = m_before;
    }
    if (hook)
        hook(line);
    // Thrown after the hook has run, and with the full path rather than the shortened one; for a
    // rename that is the source.
    if (error)
        throw platform::FileError(operation, path, *error);
}

std::unique_ptr<RecordingFileSystem::OpenFile> RecordingFileSystem::openForAppending(const QString& path)
{
    record(QStringLiteral("open"), path);
    return std::make_unique<RecordedFile>(*this, m_machine.openForAppending(path), path);
}

std::unique_ptr<RecordingFileSystem::OpenFile> RecordingFileSystem::createFile(const QString& path)
{
    record(QStringLiteral("createFile"), path);
    return std::make_unique<RecordedFile>(*this, m_machine.createFile(path), path);
}

void RecordingFileSystem::createFolder(const QString& path)
{
    record(QStringLiteral("createFolder"), path);
    m_machine.createFolder(path);
}

void RecordingFileSystem::rename(const QString& source, const QString& target)
{
    record(QStringLiteral("rename"), source, target);
    m_machine.rename(source, target);
}

void RecordingFileSystem::syncFile(const QString& path)
{
    record(QStringLiteral("syncFile"), path);
    m_machine.syncFile(path);
}

void RecordingFileSystem::syncFolder(const QString& path)
{
    record(QStringLiteral("syncFolder"), path);
    m_machine.syncFolder(path);
}

void RecordingFileSystem::removeFile(const QString& path)
{
    record(QStringLiteral("removeFile"), path);
    m_machine.removeFile(path);
}

void RecordingFileSystem::removeFolder(const QString& path)
{
    record(QStringLiteral("removeFolder"), path);
    m_machine.removeFolder(path);
}

QList<RecordingFileSystem::Entry> RecordingFileSystem::entries(const QString& path)
{
    record(QStringLiteral("entries"), path);
    return m_machine.entries(path);
}

qint64 RecordingFileSystem::modified(const QString& path)
{
    record(QStringLiteral("modified"), path);
    return m_machine.modified(path);
}

} // namespace veltrin::testing
