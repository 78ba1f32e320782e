#pragma once
// Where product telemetry goes: named events with properties, log lines with
// a level, the identified user and the person properties. Objects that record
// telemetry take a TelemetrySink& from the composition root; the program's is
// Telemetry::standard(), tests hand in a recording one.
//
// Contract of every implementation: any thread, never blocks on I/O, never
// fails; one thread's calls take effect in call order.

#include "platform/json/Value.hpp"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <type_traits>
#include <variant>

namespace veltrin {

class TelemetrySink {
public:
    enum class Level { info, warning, error };

    // One property value. A string literal makes a string and a boolean literal
    // a boolean; numbers must say what they are (`Value::integer`,
    // `Value::real`), so an accidental conversion never changes a property's type.
    class Value {
    public:
        Value(const char* text);
        Value(QString text);
        Value(bool flag);
        template <typename T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T)
        = delete;
        template <typename T> Value(T*) = delete;

        [[nodiscard]] static Value integer(qint64 number);
        [[nodiscard]] static Value real(double number);
        [[nodiscard]] static Value array(QList<Value> elements);

        // The JSON form; a non-finite double becomes null.
        [[nodiscard]] platform::json::Value json() const;

        bool operator==(const Value&) const = default;

    private:
        struct Integer {
            qint64 value;
            bool operator==(const Integer&) const = default;
        };
        struct Real {
            double value;
            bool operator==(const Real&) const = default;
        };
        explicit Value(std::variant<QString, Integer, Real, bool, QList<Value>> value);
        std::variant<QString, Integer, Real, bool, QList<Value>> m_value;
    };

    using Properties = std::map<QString, Value>;
    // A present value puts the key; nullopt removes it.
    using Changes = std::map<QString, std::optional<Value>>;

    virtual ~TelemetrySink();

    // Sets the identified user (nullopt: nobody signed in).
    virtual void identify(const std::optional<QString>& userID) = 0;
    virtual void event(const QString& name, Properties properties) = 0;
    virtual void log(Level level, const QString& message, Properties properties) = 0;
    // Changes the person properties of the installation.
    virtual void set(Changes changes) = 0;

    // The JSON object of `properties`.
    [[nodiscard]] static platform::json::Object json(const Properties& properties);
};

} // namespace veltrin
