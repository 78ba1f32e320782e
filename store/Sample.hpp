#pragma once
// One kept take: its text, timings, languages and the name of its folder of
// media (Dataset::samples() followed by `folder`). Stored in the table ZSAMPLE,
// whose layout the insights read with plain SQL; its fields, their meanings
// and the stored layout are the rows of SampleFields.hpp.
//
// A record of the persistence layer: equal to another only when it is the same
// stored row; used on its context's thread only; every property notifies with
// changed(). A new Sample belongs to no context until it is inserted.

#include "platform/persistence/PersistentRecord.hpp"
#include "store/SampleFields.hpp"
#include "store/Take.hpp"

#include <QDateTime>
#include <QString>

namespace veltrin {

class Sample final : public platform::PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(QString identifier READ identifier NOTIFY changed)
    Q_PROPERTY(QDateTime recordedAt READ recordedAt NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(QString zone READ zone NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString context READ context NOTIFY changed)
    Q_PROPERTY(QString appId READ appId NOTIFY changed)
    Q_PROPERTY(QString output READ output NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(QString formatted READ formatted NOTIFY changed)
    Q_PROPERTY(bool isUploaded READ isUploaded NOTIFY changed)
    Q_PROPERTY(qint64 words READ words NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    // Every field as a new record holds it; "recordedAt", "folder", "mode"
    // and "output" must be set before the record is saved.
    Sample();
    // A new take, kept in the take folder `folder` while the time zone was
    // `zone`: every field the take brings, a new lower-case UUID as
    // identifier, not uploaded, and the language that Language::of settles
    // for its output among its languages.
    Sample(const Take& take, const QString& folder, const QString& zone);

    [[nodiscard]] static const platform::Entity& entity();

    // The fields' numbers in entity(), `<name>Field`, in column order.
#define VELTRIN_SAMPLE_FIELD_NUMBER(name, Type, setter, column) name##Field,
    enum Field : qsizetype { VELTRIN_SAMPLE_FIELDS(VELTRIN_SAMPLE_FIELD_NUMBER, VELTRIN_SAMPLE_FIELD_NUMBER) };
#undef VELTRIN_SAMPLE_FIELD_NUMBER

    // Each field's getter `<name>()` and its setter.
#define VELTRIN_SAMPLE_ACCESSORS(name, Type, setter, column)                                                           \
    [[nodiscard]] Type name() const;                                                                                   \
    void setter(const Type& value);
    VELTRIN_SAMPLE_FIELDS(VELTRIN_SAMPLE_ACCESSORS, VELTRIN_SAMPLE_ACCESSORS)
#undef VELTRIN_SAMPLE_ACCESSORS

    // What the history shows: `formatted` unless empty, else `output`.
    [[nodiscard]] QString text() const;
};

} // namespace veltrin
