/*
 * Gives the store's tests a view of the disk that does not pass through Dataset: a separate SQLite
 * connection reads or changes the database, and the wave check reads the file's bytes. The other
 * helpers make takes with fixed values and move file times into the past. SQL errors and times
 * that cannot be set are thrown as std::runtime_error, which ends the test that called, while
 * isWholeWave answers false.
 */
#include "store/tests/StoreTesting.hpp"

#include <QDirIterator>
#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace veltrin::testing {

ReadOnlyFile::ReadOnlyFile(const QString& path)
{
    // Without the create flag a missing file is an error instead of a new empty database. NOMUTEX
    // leaves out SQLite's own locking, so one connection must not be used by two threads at once.
    if (sqlite3_open_v2(
            QFile::encodeName(path).constData(), &m_database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        throw std::runtime_error(m_database ? sqlite3_errmsg(m_database) : "cannot open");
    // A statement that meets a lock retries for up to about 250 ms before it fails as busy.
    sqlite3_busy_timeout(m_database, 250);
}

ReadOnlyFile::~ReadOnlyFile()
{
    sqlite3_close(m_database);
}

QList<QVariantList> ReadOnlyFile::rows(const QString& sql, const QVariantList& arguments) const
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_database, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_database));
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QVariant& argument = arguments.at(i);
        // SQLite numbers parameters from 1, the list from 0.
        const int parameter = static_cast<int>(i) + 1;
        // What is neither a double nor a string is bound as a 64-bit integer, so an invalid
        // QVariant becomes 0 and not NULL. SQLITE_TRANSIENT makes SQLite copy the text, which is
        // needed because the UTF-8 bytes are a temporary.
        if (argument.typeId() == QMetaType::Double)
            sqlite3_bind_double(statement, parameter, argument.toDouble());
        else if (argument.typeId() == QMetaType::QString)
            sqlite3_bind_text(statement, parameter, argument.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(statement, parameter, argument.toLongLong());
    }
    QList<QVariantList> result;
    int code = SQLITE_OK;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // Asked for each value, since SQLite types belong to values and not to columns. Blobs
            // fall under the default and are read as UTF-8 text.
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                row.append(QVariant::fromValue<qint64>(sqlite3_column_int64(statement, column)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(statement, column));
                break;
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            default:
                row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
            }
        }
        result.append(row);
    }
    // Finalised before the result is judged, so the statement is released on the error path too.
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(m_database));
    return result;
}

void ReadOnlyFile::change(const QString& path, const QString& sql)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READWRITE, nullptr);
    char* message = nullptr;
    const int code = sqlite3_exec(database, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // Copied because SQLite's message is freed before the exception is thrown.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(database);
    if (code != SQLITE_OK)
        throw std::runtime_error(text);
}

QDateTime instant(double seconds)
{
    // Counts from a fixed moment, rounded to whole milliseconds: instant(2.5) is 13:45:03.623 UTC.
    return QDateTime(QDate(2025, 1, 2), QTime(13, 45, 1, 123), Qt::UTC).addMSecs(std::llround(seconds * 1000));
}

Dataset::Take take(const QDateTime& recordedAt, const QString& output)
{
    Dataset::Take take;
    take.recordedAt = recordedAt;
    take.duration = 2.5;
    take.mode = QStringLiteral("Audio");
    take.appId = QStringLiteral("org.kde.kate");
    take.output = output;
    take.words = 1;
    return take;
}

void makeOlder(const QString& path, qint64 seconds)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    times[1] = times[0];
    QStringList paths;
    QDirIterator items(
        path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    // The whole list is collected before any time is changed. Links to folders are listed but not
    // entered.
    while (items.hasNext())
        paths.append(items.next());
    // Deepest first: a folder's own time is set after the items in it.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    paths.append(path);
    for (const QString& item : std::as_const(paths)) {
        // NOFOLLOW dates a link itself and leaves its target alone.
        if (::utimensat(AT_FDCWD, QFile::encodeName(item).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::runtime_error("cannot set the time of " + item.toStdString());
    }
}

bool isWholeWave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(44);
    if (header.size() != 44 || !header.startsWith("RIFF") || header.mid(36, 4) != "data")
        return false;
    const qint64 riff = qFromLittleEndian<quint32>(header.constData() + 4);
    const qint64 data = qFromLittleEndian<quint32>(header.constData() + 40);
    // Both sizes must match the real length. With 96 bytes of sound the file has 140 bytes, so the
    // header must say 132 and 96; a file cut short fails.
    return riff == file.size() - 8 && data == file.size() - 44;
}

} // namespace veltrin::testing
