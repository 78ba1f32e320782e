#include "platform/persistence/PersistentContainer.hpp"

#include "platform/persistence/Connection.hpp"
#include "platform/persistence/PersistenceError.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::text:
        return QStringLiteral("TEXT");
    case AttributeType::integer:
    case AttributeType::boolean:
        return QStringLiteral("INTEGER");
    case AttributeType::real:
    case AttributeType::date:
        return QStringLiteral("REAL");
    }
    return {};
}

void createTable(Connection& connection, const Entity& entity)
{
    // AUTOINCREMENT: a deleted row's key is never given to a later row, so a
    // record's identity stays unique for the life of the file.
    QStringList columns { QStringLiteral("Z_PK INTEGER PRIMARY KEY AUTOINCREMENT") };
    for (qsizetype i = 0; i < entity.attributes.size(); ++i) {
        const Attribute& attribute = entity.attributes.at(i);
        columns.append(entity.column(i) + QLatin1Char(' ') + columnType(attribute.type)
            + (attribute.optional ? QString() : QStringLiteral(" NOT NULL")));
    }
    connection.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(entity.table(), columns.join(QStringLiteral(", "))));
}

void checkTable(Connection& connection, const Entity& entity)
{
    QSet<QString> present;
    connection.execute(QStringLiteral("SELECT name FROM pragma_table_info(?)"), { StoredValue(entity.table()) },
        [&](const Connection::Row& row) { present.insert(row.text(0).toUpper()); });
    QStringList wanted { QStringLiteral("Z_PK") };
    for (qsizetype i = 0; i < entity.attributes.size(); ++i)
        wanted.append(entity.column(i));
    for (const QString& column : std::as_const(wanted)) {
        if (!present.contains(column))
            throw PersistenceError(QStringLiteral("The table %1 has no column %2.").arg(entity.table(), column));
    }
}

void prepareLayout(Connection& connection, const QList<const Entity*>& entities)
{
    connection.transaction([&] {
        for (const Entity* entity : entities) {
            bool exists = false;
            connection.execute(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"),
                { StoredValue(entity->table()) }, [&](const Connection::Row&) { exists = true; });
            if (exists)
                checkTable(connection, *entity);
            else
                createTable(connection, *entity);
            for (qsizetype i = 0; i < entity->attributes.size(); ++i) {
                if (!entity->attributes.at(i).indexed)
                    continue;
                connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2_INDEX ON %1 (%2)")
                                       .arg(entity->table(), entity->column(i)));
            }
        }
    });
}

void switchToWriteAheadLog(Connection& connection)
{
    QString mode;
    connection.execute(
        QStringLiteral("PRAGMA journal_mode = WAL"), {}, [&](const Connection::Row& row) { mode = row.text(0); });
    if (mode.compare(QLatin1StringView("wal"), Qt::CaseInsensitive) != 0)
        throw PersistenceError(QStringLiteral("The store cannot keep a write-ahead log (journal mode %1).").arg(mode));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void failOn(const QString& what, const QString& path)
{
    throw PersistenceError(
        QStringLiteral("The store cannot %1 %2: %3.").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

void sync(const QString& path, int flags)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        failOn(QStringLiteral("sync"), path);
    int code = 0;
    while ((code = ::fsync(fd)) != 0 && errno == EINTR) { }
    const int error = errno;
    ::close(fd);
    errno = error;
    if (code != 0)
        failOn(QStringLiteral("sync"), path);
}

// Nothing is at `file`, or only an empty file: there is no store yet.
bool isAbsentOrEmpty(const QString& file)
{
    struct stat info { };
    if (::lstat(native(file).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_size == 0;
}

// Removes the database `file` with its journal, log and shared memory, where
// present. Only for a file that holds no store: its journal and log hold
// nothing either, and left beside a new file they would be read as its own.
void removeLeftovers(const QString& file)
{
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        const QString path = file + QLatin1StringView(suffix);
        if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
            failOn(QStringLiteral("remove"), path);
    }
}

// Makes the store at `file` whole under a temporary name and renames it into place.
void createStore(const QString& file, const QList<const Entity*>& entities)
{
    const QString partial = file + QStringLiteral(".partial");
    removeLeftovers(partial);
    // Made here so that only its owner can read it; the engine then gives its
    // log and shared memory the same mode.
    const int fd = ::open(native(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        failOn(QStringLiteral("create"), partial);
    ::close(fd);
    {
        const std::unique_ptr<Connection> connection = Connection::open(partial, true);
        switchToWriteAheadLog(*connection);
        prepareLayout(*connection, entities);
    } // the last connection's close writes the log into the file and removes it
    sync(partial, 0);
    removeLeftovers(file);
    if (::rename(native(partial).constData(), native(file).constData()) != 0)
        failOn(QStringLiteral("rename"), partial);
    sync(QFileInfo(file).absolutePath(), O_DIRECTORY);
}

// A store an earlier version left readable to others, with its log and
// shared memory, becomes its owner's alone.
void keepPrivate(const QString& file)
{
    for (const char* suffix : { "", "-wal", "-shm" }) {
        const QString path = file + QLatin1StringView(suffix);
        struct stat info { };
        if (::stat(native(path).constData(), &info) == 0 && (info.st_mode & 0077) != 0
            && ::chmod(native(path).constData(), info.st_mode & 0700) != 0)
            failOn(QStringLiteral("protect"), path);
    }
}

} // namespace

std::shared_ptr<PersistentContainer> PersistentContainer::open(
    const QString& file, const QList<const Entity*>& entities)
{
    const bool created = isAbsentOrEmpty(file);
    if (created)
        createStore(file, entities);
    else
        keepPrivate(file);
    std::shared_ptr<Connection> connection = Connection::open(file, false);
    // An existing file's layout first: one that does not match is left as it was.
    prepareLayout(*connection, entities);
    switchToWriteAheadLog(*connection);
    return std::shared_ptr<PersistentContainer>(new PersistentContainer(file, std::move(connection), created));
}

PersistentContainer::PersistentContainer(QString file, std::shared_ptr<Connection> connection, bool created)
    : m_file(std::move(file))
    , m_created(created)
    , m_connection(std::move(connection))
{
}

PersistentContainer::~PersistentContainer() = default;

PersistentContext& PersistentContainer::mainContext()
{
    assert(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    std::call_once(m_mainOnce, [this] { m_main = newContext(); });
    return *m_main;
}

std::unique_ptr<PersistentContext> PersistentContainer::newContext() const
{
    return std::make_unique<PersistentContext>(m_connection);
}

} // namespace veltrin::platform
