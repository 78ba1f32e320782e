#pragma once
// What the persistence layer knows of a record kind: its name and its stored
// fields, in declaration order. The layout on disk follows from the names and
// is a contract with readers of the file: the table is "Z" plus the kind's
// name in upper case, each field one column "Z" plus the field's name in upper
// case, and "Z_PK" the row's identity (never reused after a delete).
//
// Stored values are NULL, 64-bit integers, doubles or texts. Booleans are
// integers 0 and 1; dates are doubles, seconds since 2001-01-01 00:00:00 UTC.
// Entities are plain values, made once by the record kinds and never changed.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace veltrin::platform {

using StoredValue = std::variant<std::monostate, qint64, double, QString>;

enum class AttributeType { text, integer, real, boolean, date };

struct Attribute {
    QString name;
    AttributeType type = AttributeType::text;
    bool optional = false; // NULL allowed; a field that is not optional never stores NULL
    bool indexed = false;
    StoredValue initial; // the value a new record has until something sets it
};

struct Entity {
    QString name;
    QList<Attribute> attributes;

    [[nodiscard]] QString table() const;
    [[nodiscard]] QString column(qsizetype attribute) const;
};

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr double referenceDateOffset = 978307200.0;

[[nodiscard]] double storedDate(const QDateTime& date);
[[nodiscard]] QDateTime dateFromStored(double seconds);

// Typed reads of a stored value, for the record kinds' fields: a value of
// another kind (NULL, or a text where a number belongs) reads as the type's
// empty value; integers read as doubles and the other way round.
[[nodiscard]] QString storedText(const StoredValue& value);
[[nodiscard]] double storedReal(const StoredValue& value);
[[nodiscard]] qint64 storedInteger(const StoredValue& value);
[[nodiscard]] std::optional<double> storedOptionalReal(const StoredValue& value);
[[nodiscard]] QDateTime storedDateValue(const StoredValue& value); // invalid when NULL
[[nodiscard]] StoredValue storedValue(const QDateTime& date); // NULL when invalid
[[nodiscard]] StoredValue storedValue(const std::optional<double>& value);

} // namespace veltrin::platform
