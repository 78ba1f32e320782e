#pragma once
// The coding rules every schema of the service follows, and the small helpers
// each schema's decode() and encode() are written with.
//
// Rules
// - A schema is a JSON object; a field's key is its name unless stated.
// - A required field is always written; reading fails when its key is missing
//   or null.
// - An optional field (std::optional) is left out when absent, never written as
//   null; reading takes a missing key and null alike as absent.
// - Unknown keys are ignored when reading.
// - Integers (qint64) are written as JSON numbers without fraction or
//   exponent. Reading accepts those in the signed 64-bit range, and whole
//   numbers written otherwise (3.0, 1e3) up to 2^53 in size; a larger one
//   fails, since a double cannot tell a whole literal from one rounded to
//   whole (2^53 + 1.0).
// - Doubles are JSON numbers; integers are accepted.
// - Arrays keep their order; one failing element fails the whole array.
// - A closed enumeration (a type with `rawValue()` and `static from(QString)`)
//   is written as its raw value; reading any other string fails, compared
//   letter for letter.
// - A schema is a type with `static T decode(const Value&)` and
//   `Value encode() const`; it nests in others as a field or array element.
// - Reading failures throw DecodingError naming the key path; they carry no
//   input values, so they are safe to log.
//
// Plain functions over values: any thread.

#include "platform/json/Value.hpp"
#include "schemas/DecodingError.hpp"

#include <concepts>
#include <optional>
#include <utility>
#include <vector>

namespace veltrin::Components::Schemas {

// "expected <what>, found <the kind of value>", a type mismatch against the
// plain type name `type` ("String").
[[nodiscard]] DecodingError expected(const char* what, const char* type, const platform::json::Value& found);

// How one type is written as a JSON value and read back.
template <typename T> struct Coding;

template <> struct Coding<bool> {
    static bool decode(const platform::json::Value& value);
    static platform::json::Value encode(bool value) { return value; }
};

template <> struct Coding<qint64> {
    static qint64 decode(const platform::json::Value& value);
    static platform::json::Value encode(qint64 value) { return value; }
};

template <> struct Coding<double> {
    static double decode(const platform::json::Value& value);
    static platform::json::Value encode(double value) { return value; }
};

template <> struct Coding<QString> {
    static QString decode(const platform::json::Value& value);
    static platform::json::Value encode(const QString& value) { return value; }
};

template <typename T>
concept Schema = requires(const T& schema, const platform::json::Value& value)
{
    {
        T::decode(value)
        } -> std::same_as<T>;
    {
        schema.encode()
        } -> std::same_as<platform::json::Value>;
};

template <Schema T> struct Coding<T> {
    static T decode(const platform::json::Value& value) { return T::decode(value); }
    static platform::json::Value encode(const T& value) { return value.encode(); }
};

template <typename T>
concept ClosedEnumeration = requires(const T& enumeration, const QString& raw)
{
    {
        T::from(raw)
        } -> std::same_as<std::optional<T>>;
    {
        enumeration.rawValue()
        } -> std::same_as<QString>;
};

template <ClosedEnumeration T> struct Coding<T> {
    static T decode(const platform::json::Value& value)
    {
        if (const std::optional<T> known = T::from(Coding<QString>::decode(value)))
            return *known;
        throw DecodingError(QStringLiteral("not one of the known values"), DecodingError::Kind::dataCorrupted);
    }
    static platform::json::Value encode(const T& value) { return value.rawValue(); }
};

template <typename T> struct Coding<std::vector<T>> {
    static std::vector<T> decode(const platform::json::Value& value)
    {
        const platform::json::Array* elements = value.array();
        if (elements == nullptr)
            throw expected("an array", "Array", value);
        std::vector<T> result;
        result.reserve(elements->size());
        for (size_t i = 0; i < elements->size(); ++i) {
            try {
                result.push_back(Coding<T>::decode((*elements)[i]));
            } catch (const DecodingError& error) {
                throw error.inElement(qsizetype(i));
            }
        }
        return result;
    }

    static platform::json::Value encode(const std::vector<T>& values)
    {
        platform::json::Array elements;
        elements.reserve(values.size());
        for (const T& value : values)
            elements.push_back(Coding<T>::encode(value));
        return elements;
    }
};

// The plain name of the type a reader expects, as failures name it.
template <typename T> constexpr const char* typeName()
{
    if constexpr (std::same_as<T, bool>)
        return "Bool";
    else if constexpr (std::same_as<T, qint64>)
        return "Int64";
    else if constexpr (std::same_as<T, double>)
        return "Double";
    else if constexpr (std::same_as<T, QString> || ClosedEnumeration<T>)
        return "String";
    else if constexpr (requires { typename T::value_type; })
        return "Array";
    else
        return "Dictionary";
}

// Reads the fields of one schema from a JSON object.
class ObjectReader {
public:
    // Throws DecodingError when `value` is not an object. Keeps a reference to
    // it: the value must outlive the reader.
    explicit ObjectReader(const platform::json::Value& value);

    template <typename T> [[nodiscard]] T required(const QString& key) const
    {
        const platform::json::Value* value = find(key);
        if (value == nullptr)
            throw DecodingError(QStringLiteral("required value is missing"), DecodingError::Kind::keyNotFound)
                .inMember(key);
        if (value->isNull())
            throw DecodingError(QStringLiteral("required value is null"), DecodingError::Kind::valueNotFound,
                QLatin1StringView(typeName<T>()))
                .inMember(key);
        return decode<T>(key, *value);
    }

    template <typename T> [[nodiscard]] std::optional<T> optional(const QString& key) const
    {
        const platform::json::Value* value = find(key);
        if (value == nullptr || value->isNull())
            return std::nullopt;
        return decode<T>(key, *value);
    }

private:
    [[nodiscard]] const platform::json::Value* find(const QString& key) const;

    template <typename T> static T decode(const QString& key, const platform::json::Value& value)
    {
        try {
            return Coding<T>::decode(value);
        } catch (const DecodingError& error) {
            throw error.inMember(key);
        }
    }

    const platform::json::Object& m_members;
};

// Writes the fields of one schema as a JSON object.
class ObjectWriter {
public:
    template <typename T> ObjectWriter& required(const QString& key, const T& value)
    {
        m_members.insert_or_assign(key, Coding<T>::encode(value));
        return *this;
    }

    template <typename T> ObjectWriter& optional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            required(key, *value);
        return *this;
    }

    // The object written so far; the writer is left empty.
    [[nodiscard]] platform::json::Value take() { return std::exchange(m_members, {}); }

private:
    platform::json::Object m_members;
};

} // namespace veltrin::Components::Schemas
