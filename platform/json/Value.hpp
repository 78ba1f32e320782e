#pragma once
// A JSON value: null, boolean, 64-bit integer, double, string, array or object.
//
// Contract
// - A plain value type: copies are independent, any thread may use its own
//   copy, nothing is shared between copies that can change.
// - Integers and doubles are different kinds: equality compares the kind first,
//   so the integer 1 differs from the double 1.0. Doubles compare with `==`, so
//   a NaN equals nothing (the writer writes it as null anyway).
// - Object members are kept in ascending key order (UTF-16 code units); a key
//   appears once.
// - Reading a value as another kind than it holds gives an empty optional or a
//   null pointer, never an exception and never a converted value, except that
//   `toDouble()` also reads an integer (rounded to the nearest double).

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace veltrin::platform::json {

struct Null {
    bool operator==(const Null&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Object = std::map<QString, Value>;

class Value {
public:
    // The order of the cases is the order of the alternatives in `m_value`.
    enum class Kind { null, boolean, integer, real, string, array, object };

    Value() = default;
    Value(Null) { }
    Value(bool boolean)
        : m_value(boolean)
    {
    }
    Value(int integer)
        : m_value(qint64(integer))
    {
    }
    Value(long integer)
        : m_value(qint64(integer))
    {
    }
    Value(long long integer)
        : m_value(qint64(integer))
    {
    }
    Value(double real)
        : m_value(real)
    {
    }
    Value(QString string)
        : m_value(std::move(string))
    {
    }
    Value(Array array)
        : m_value(std::move(array))
    {
    }
    Value(Object object)
        : m_value(std::move(object))
    {
    }
    // A string literal would otherwise become a boolean; spell it QStringLiteral.
    Value(const char*) = delete;

    [[nodiscard]] Kind kind() const { return Kind(m_value.index()); }
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }
    [[nodiscard]] bool isInteger() const { return kind() == Kind::integer; }
    [[nodiscard]] bool isReal() const { return kind() == Kind::real; }
    [[nodiscard]] bool isObject() const { return kind() == Kind::object; }

    [[nodiscard]] std::optional<bool> toBool() const;
    [[nodiscard]] std::optional<qint64> toInteger() const;
    // A real, or an integer rounded to the nearest double.
    [[nodiscard]] std::optional<double> toDouble() const;
    [[nodiscard]] std::optional<QString> toString() const;
    // Point into this value; valid while it lives unchanged. Null for another kind.
    [[nodiscard]] const Array* array() const { return std::get_if<Array>(&m_value); }
    [[nodiscard]] const Object* object() const { return std::get_if<Object>(&m_value); }

    bool operator==(const Value&) const = default;

private:
    std::variant<Null, bool, qint64, double, QString, Array, Object> m_value;
};

// The name of a kind as error messages use it ("an integer", "an object").
[[nodiscard]] QString describe(Value::Kind kind);

} // namespace veltrin::platform::json
