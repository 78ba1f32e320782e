/*
 * Turns the rows of VELTRIN_SAMPLE_FIELDS into the stored layout, the accessors and the copy from
 * a Take. Stored<T> holds what differs between field types, and the macros pick the right
 * specialisation from a row's type. Layout and field numbers expand from the same rows, so they
 * agree in order as long as both use that table. A field type without a Stored specialisation does
 * not compile.
 */
#include "store/Sample.hpp"

#include "store/Language.hpp"

#include <QUuid>

namespace veltrin {
namespace {

using platform::AttributeType;
using platform::StoredValue;

// The `column` of a row of SampleFields.hpp.
enum class Column { empty, required, indexed };

// How a field type is stored (Entity.hpp): its attribute type, the value a
// new record holds when the field starts empty, and the two conversions.
template <class T> struct Stored;

template <> struct Stored<QString> {
    static constexpr AttributeType type = AttributeType::text;
    static StoredValue empty() { return QString(); }
    static QString read(const StoredValue& value) { return platform::storedText(value); }
    static StoredValue write(const QString& value) { return value; }
};

template <> struct Stored<double> {
    static constexpr AttributeType type = AttributeType::real;
    static StoredValue empty() { return 0.0; }
    static double read(const StoredValue& value) { return platform::storedReal(value); }
    static StoredValue write(double value) { return value; }
};

template <> struct Stored<qint64> {
    static constexpr AttributeType type = AttributeType::integer;
    static StoredValue empty() { return qint64(0); }
    static qint64 read(const StoredValue& value) { return platform::storedInteger(value); }
    static StoredValue write(qint64 value) { return value; }
};

// Booleans travel as the integers 0 and 1, but any stored number other than 0 reads as true.
template <> struct Stored<bool> {
    static constexpr AttributeType type = AttributeType::boolean;
    static StoredValue empty() { return qint64(0); }
    static bool read(const StoredValue& value) { return platform::storedInteger(value) != 0; }
    static StoredValue write(bool value) { return qint64(value ? 1 : 0); }
};

// A date has no neutral value, so empty() is the same valueless StoredValue that a required field
// starts with.
template <> struct Stored<QDateTime> {
    static constexpr AttributeType type = AttributeType::date;
    static StoredValue empty() { return {}; }
    static QDateTime read(const StoredValue& value) { return platform::storedDateValue(value); }
    static StoredValue write(const QDateTime& value) { return platform::storedValue(value); }
};

// Builds one column description from a row. With `duration, double, empty` it gives a real column,
// not indexed, starting at 0.0; with `recordedAt, QDateTime, indexed` it gives an indexed date
// column without a starting value.
template <class T> platform::Attribute attribute(const char* name, Column column)
{
    return { QString::fromLatin1(name), Stored<T>::type, false, column == Column::indexed,
        column == Column::empty ? Stored<T>::empty() : StoredValue() };
}

} // namespace

const platform::Entity& Sample::entity()
{
// Passed for both TAKE and STORE, so the two kinds of row land in one list in table order.
#define VELTRIN_SAMPLE_ATTRIBUTE(name, Type, setter, column) attribute<Type>(#name, Column::column),
    static const platform::Entity entity {
        QStringLiteral("Sample"),
        { VELTRIN_SAMPLE_FIELDS(VELTRIN_SAMPLE_ATTRIBUTE, VELTRIN_SAMPLE_ATTRIBUTE) },
    };
#undef VELTRIN_SAMPLE_ATTRIBUTE
    return entity;
}

Sample::Sample()
    : PersistentRecord(entity())
{
}

Sample::Sample(const Take& take, const QString& folder, const QString& zone)
    : Sample()
{
#define VELTRIN_FROM_TAKE(name, Type, setter, column) setter(take.name);
#define VELTRIN_FROM_STORE(name, Type, setter, column)
    // Only TAKE rows expand to a setter call here. The five STORE rows expand to nothing and are
    // set by hand below; a new STORE row needs its own line there, or it keeps its starting value.
    VELTRIN_SAMPLE_FIELDS(VELTRIN_FROM_TAKE, VELTRIN_FROM_STORE)
#undef VELTRIN_FROM_TAKE
#undef VELTRIN_FROM_STORE
    setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    setZone(zone);
    setFolder(folder);
    setUploaded(false);
    // Settled from the recognised text, not the formatted one.
    setLanguage(Language::of(take.output, take.engine, take.languages));
}

// `name##Field` ties both accessors to the field's number, so `words` reads and writes through
// wordsField.
#define VELTRIN_SAMPLE_ACCESSORS(name, Type, setter, column)                                                           \
    Type Sample::name() const                                                                                          \
    {                                                                                                                  \
        return Stored<Type>::read(value(name##Field));                                                                 \
    }                                                                                                                  \
    void Sample::setter(const Type& value)                                                                             \
    {                                                                                                                  \
        setValue(name##Field, Stored<Type>::write(value));                                                             \
    }
VELTRIN_SAMPLE_FIELDS(VELTRIN_SAMPLE_ACCESSORS, VELTRIN_SAMPLE_ACCESSORS)
#undef VELTRIN_SAMPLE_ACCESSORS

QString Sample::text() const
{
    // Held in a local so that the record is read once for both the test and the result.
    const QString formattedText = formatted();
    return formattedText.isEmpty() ? output() : formattedText;
}

} // namespace veltrin
