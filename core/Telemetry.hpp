#pragma once
// Product telemetry: named events with properties, log lines with a level, and
// the person properties of the signed-in user.
//
// Every entry point may be called from any thread, never blocks on I/O and
// never fails: it stamps the time where the record needs one, packs its
// arguments into one work item and puts it on the outbox's serial queue. Items
// take effect one after another in the order they were queued; the outbox
// (Outbox) turns them into rows of its file. A record that cannot be written
// is lost without notice.

#include "platform/json/Value.hpp"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace veltrin {

class TelemetrySender;

class Telemetry {
public:
    Telemetry() = delete;

    enum class Level { info, warning, error };
    [[nodiscard]] static QString rawValue(Level level);
    [[nodiscard]] static std::optional<Level> levelFrom(const QString& rawValue);

    // One property value. A string literal makes a string and a boolean literal
    // a boolean; numbers must say what they are (`Value::integer`,
    // `Value::real`), so an accidental conversion never changes a property's type.
    class Value {
    public:
        Value(const char* text);
        Value(QString text);
        Value(bool flag);
        template <typename T>
            requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
        Value(T) = delete;
        template <typename T>
        Value(T*) = delete;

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

    // Sets the identified user (nullopt: nobody signed in).
    static void identify(const std::optional<QString>& userID);
    static void event(const QString& name, Properties properties = {});
    static void log(Level level, const QString& message, Properties properties = {});
    static void set(Changes changes);
    // Starts sending the outbox through `sender` (once, at start-up; later
    // calls are ignored). Records made before are kept and sent all the same.
    static void start(std::shared_ptr<TelemetrySender> sender);

    [[nodiscard]] static platform::json::Object json(const Properties& properties);
};

} // namespace veltrin
