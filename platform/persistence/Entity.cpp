/*
 * Turns a kind's description into SQL names, and Qt values into stored values and back. Storing
 * goes through storedDate and the storedValue overloads, which write a missing value as NULL.
 * Reading goes through the typed reads, which answer an empty value instead of failing when the
 * variant holds something else.
 */
#include "platform/persistence/Entity.hpp"

#include <cmath>

namespace veltrin::platform {

QString Entity::table() const
{
    return QLatin1StringView("Z") + name.toUpper();
}

QString Entity::column(qsizetype attribute) const
{
    // The index must be in range, since QList::at() checks it by assertion only.
    return QLatin1StringView("Z") + attributes.at(attribute).name.toUpper();
}

double storedDate(const QDateTime& date)
{
    // 2001-01-01 00:00:01.500 UTC is 978307201500 ms, so it is stored as 1.5; earlier dates than
    // 2001 come out negative.
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

QDateTime dateFromStored(double seconds)
{
    // Rounded to whole milliseconds, the precision of QDateTime, so a stored
    // date reads back as the date that was stored.
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + referenceDateOffset) * 1000.0), Qt::UTC);
}

QString storedText(const StoredValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return {};
}

double storedReal(const StoredValue& value)
{
    // NULL and a stored 0.0 both read as 0.0 here; storedOptionalReal() tells them apart.
    return storedOptionalReal(value).value_or(0.0);
}

qint64 storedInteger(const StoredValue& value)
{
    // Integers are returned directly, because a detour through double would lose digits above
    // 2^53.
    if (const auto* integer = std::get_if<qint64>(&value))
        return *integer;
    // Outside ±2^63 (or NaN) the conversion is undefined; such a value reads as 0.
    if (const auto* real = std::get_if<double>(&value); real && std::fabs(*real) < 9.2e18)
        return static_cast<qint64>(*real);
    return 0;
}

std::optional<double> storedOptionalReal(const StoredValue& value)
{
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    if (const auto* integer = std::get_if<qint64>(&value))
        return static_cast<double>(*integer);
    return std::nullopt;
}

QDateTime storedDateValue(const StoredValue& value)
{
    if (const auto seconds = storedOptionalReal(value))
        return dateFromStored(*seconds);
    return {};
}

StoredValue storedValue(const QDateTime& date)
{
    if (!date.isValid())
        return std::monostate {};
    return storedDate(date);
}

StoredValue storedValue(const std::optional<double>& value)
{
    if (value)
        return *value;
    return std::monostate {};
}

} // namespace veltrin::platform
