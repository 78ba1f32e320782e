/*
 * Builds typed property values and turns them into JSON, nested lists by recursion. Constructors
 * and factories fill one variant, and a visitor picks the JSON form from the alternative it holds.
 */
#include "core/TelemetrySink.hpp"

#include <cmath>

namespace veltrin {

TelemetrySink::~TelemetrySink() = default;

TelemetrySink::Value::Value(const char* text)
    : m_value(QString::fromUtf8(text))
{
}

TelemetrySink::Value::Value(QString text)
    : m_value(std::move(text))
{
}

TelemetrySink::Value::Value(bool flag)
    : m_value(flag)
{
}

TelemetrySink::Value::Value(std::variant<QString, Integer, Real, bool, QList<Value>> value)
    : m_value(std::move(value))
{
}

// Integer and Real are types of their own, so integer(2) and real(2.0) stay unequal and keep their
// kind.
TelemetrySink::Value TelemetrySink::Value::integer(qint64 number)
{
    return Value(Integer { number });
}

TelemetrySink::Value TelemetrySink::Value::real(double number)
{
    return Value(Real { number });
}

TelemetrySink::Value TelemetrySink::Value::array(QList<Value> elements)
{
    return Value(std::move(elements));
}

platform::json::Value TelemetrySink::Value::json() const
{
    using platform::json::Value;
    // Value means the JSON type inside this function, hence the qualified name for the elements of
    // a list.
    struct Visitor {
        Value operator()(const QString& text) const { return Value(text); }
        Value operator()(Integer number) const { return Value(number.value); }
        Value operator()(Real number) const
        {
            // JSON has no spelling for infinity or NaN.
            return std::isfinite(number.value) ? Value(number.value) : Value(platform::json::Null {});
        }
        Value operator()(bool flag) const { return Value(flag); }
        Value operator()(const QList<TelemetrySink::Value>& elements) const
        {
            platform::json::Array array;
            array.reserve(size_t(elements.size()));
            for (const auto& element : elements)
                array.push_back(element.json());
            return Value(std::move(array));
        }
    };
    return std::visit(Visitor {}, m_value);
}

platform::json::Object TelemetrySink::json(const Properties& properties)
{
    platform::json::Object object;
    // The map's keys are unique, so emplace leaves none out.
    for (const auto& [key, value] : properties)
        object.emplace(key, value.json());
    return object;
}

} // namespace veltrin
