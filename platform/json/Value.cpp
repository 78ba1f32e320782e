/*
 * Reads a value out as one requested kind by asking the variant for that alternative, so a
 * mismatch ends in an empty optional instead of an exception, and gives each kind a phrase for
 * messages.
 */
#include "platform/json/Value.hpp"

namespace veltrin::platform::json {

std::optional<bool> Value::toBool() const
{
    if (const bool* boolean = std::get_if<bool>(&m_value))
        return *boolean;
    return std::nullopt;
}

std::optional<qint64> Value::toInteger() const
{
    if (const qint64* integer = std::get_if<qint64>(&m_value))
        return *integer;
    return std::nullopt;
}

std::optional<double> Value::toDouble() const
{
    if (const double* real = std::get_if<double>(&m_value))
        return *real;
    // Above 2^53 the conversion can round: 9007199254740993 comes back as 9007199254740992.0.
    if (const qint64* integer = std::get_if<qint64>(&m_value))
        return double(*integer);
    return std::nullopt;
}

std::optional<QString> Value::toString() const
{
    if (const QString* string = std::get_if<QString>(&m_value))
        return *string;
    return std::nullopt;
}

QString describe(Value::Kind kind)
{
    // There is no default label, so a compiler that checks enum switches can warn when a new kind
    // lacks a phrase; the return below serves just numbers outside the enum.
    switch (kind) {
    case Value::Kind::null:
        return QStringLiteral("null");
    case Value::Kind::boolean:
        return QStringLiteral("a boolean");
    case Value::Kind::integer:
        return QStringLiteral("an integer");
    case Value::Kind::real:
        return QStringLiteral("a floating-point number");
    case Value::Kind::string:
        return QStringLiteral("a string");
    case Value::Kind::array:
        return QStringLiteral("an array");
    case Value::Kind::object:
        return QStringLiteral("an object");
    }
    return {};
}

} // namespace veltrin::platform::json
