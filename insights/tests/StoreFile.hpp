#pragma once
// Store files for the insights' tests: one written through the store's own
// container (Dataset::keep), or a plain table with the store's columns that
// takes the rows the store never writes (NULLs), and the naive sums of the
// same rows that the queries must match.

#include "insights/Statistics.hpp"
#include "insights/Tally.hpp"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace veltrin {
class Dataset;
}

namespace veltrin::testing {

struct Row {
    std::optional<QString> appId = QStringLiteral("org.gnome.TextEditor");
    std::optional<double> duration = 10;
    std::optional<qint64> words = 5;
    QString mode = QStringLiteral("Audio");
    double recordedAt = 0; // seconds since 2001
    QString language = QString();
};

class StoreFile {
public:
    enum class Kind { dataset, plain };
    StoreFile(const QString& folder, Kind kind);
    ~StoreFile();

    [[nodiscard]] const QString& path() const { return m_path; }
    // Adds the row (through the store when it can carry it) and remembers it.
    void add(const Row& row);
    // Runs SQL over a writable connection of its own.
    void execute(const QString& sql) const;

    [[nodiscard]] Statistics expected(const QDateTime& now, const QString& silent) const;
    [[nodiscard]] Tally expectedTally(const QString& silent, const QString& own) const;

private:
    QString m_path;
    std::unique_ptr<Dataset> m_dataset;
    std::vector<Row> m_rows;
};

// The local day of a row, as the store file's day expression reads it.
[[nodiscard]] QDate localDay(double recordedAt);

} // namespace veltrin::testing
