#pragma once
// Helpers of the store's tests: running a task to its end (Finish.hpp),
// reading the store file the way the insights do (a read-only connection of
// its own), and takes at given instants.

#include "store/Dataset.hpp"
#include "tests/support/Finish.hpp"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

struct sqlite3;

namespace veltrin::testing {

// A separate read-only connection, opened as the insights open the file.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The rows of `sql` with `arguments` bound in order (texts, doubles, integers).
    [[nodiscard]] QList<QVariantList> rows(const QString& sql, const QVariantList& arguments = {}) const;
    // Runs a statement that changes the file, through a writable connection of its own
    // (to put a fault into the file, as a trigger).
    static void change(const QString& path, const QString& sql);

private:
    sqlite3* m_database = nullptr;
};

// 2 January 2025 13:45:01.123 UTC plus `seconds`.
[[nodiscard]] QDateTime instant(double seconds = 0);

[[nodiscard]] Dataset::Take take(const QDateTime& recordedAt, const QString& output = QStringLiteral("hello"));

// Sets the modification time of `path` and of everything below it (links
// themselves, never what they name) to `seconds` before now.
void makeOlder(const QString& path, qint64 seconds);

// Whether the file at `path` is a whole audio.wav: its header's sizes match
// the file's length.
[[nodiscard]] bool isWholeWave(const QString& path);

} // namespace veltrin::testing
