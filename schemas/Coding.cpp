/*
 * Reads the basic JSON types and looks up object members for the schema decoders. A value of the
 * wrong kind throws a DecodingError without a path; the callers add keys and indexes as it passes
 * up through them.
 */
#include "schemas/Coding.hpp"

#include <cmath>

namespace veltrin::Components::Schemas {

namespace json = platform::json;

// Names only the kind of the value found, which keeps its content out of the message.
DecodingError expected(const char* what, const char* type, const json::Value& found)
{
    return DecodingError(QLatin1StringView("expected ") + QLatin1StringView(what) + QLatin1StringView(", found ")
            + json::describe(found.kind()),
        DecodingError::Kind::typeMismatch, QLatin1StringView(type));
}

bool Coding<bool>::decode(const json::Value& value)
{
    if (const std::optional<bool> boolean = value.toBool())
        return *boolean;
    throw expected("a boolean", "Bool", value);
}

qint64 Coding<qint64>::decode(const json::Value& value)
{
    // Trying the integer form first keeps large values exact, as 2^53 + 1 would not survive a
    // double.
    if (const std::optional<qint64> integer = value.toInteger())
        return *integer;
    constexpr double exact = 9007199254740992.0; // 2^53: every whole double up to it is exact
    // Accepts 1e3 as 1000 and refuses 3.5. The range test also keeps the cast from overflowing and
    // turns away NaN.
    if (const std::optional<double> number = value.toDouble();
        number && std::abs(*number) <= exact && std::trunc(*number) == *number)
        return qint64(*number);
    throw expected("a 64-bit integer", "Int64", value);
}

double Coding<double>::decode(const json::Value& value)
{
    if (const std::optional<double> number = value.toDouble())
        return *number;
    throw expected("a number", "Double", value);
}

QString Coding<QString>::decode(const json::Value& value)
{
    if (std::optional<QString> string = value.toString())
        return *std::move(string);
    throw expected("a string", "String", value);
}

namespace {

const json::Object& membersOf(const json::Value& value)
{
    if (const json::Object* members = value.object())
        return *members;
    throw expected("an object", "Dictionary", value);
}

} // namespace

// The check runs while the reference is being bound, so a reader exists only for a real object.
ObjectReader::ObjectReader(const json::Value& value)
    : m_members(membersOf(value))
{
}

// Null means the key is missing; a key holding JSON null returns a pointer to that value, which
// lets required() report the two differently.
const json::Value* ObjectReader::find(const QString& key) const
{
    const auto member = m_members.find(key);
    return member == m_members.end() ? nullptr : &member->second;
}

} // namespace veltrin::Components::Schemas
