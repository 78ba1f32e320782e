#pragma once
// The error every schema's decode() throws: what was wrong, and where, as the
// path of keys and indices from the decoded value ("events[3].time").
//
// Besides the readable description it keeps the kind of fault, the type the
// reader expected and the path as separate components, so the service errors
// can name a failure the way the rest of the client describes them
// ("missing audio.public", "not String at models.0.id").

#include <QString>
#include <QStringList>

#include <exception>
#include <string>

namespace veltrin::Components::Schemas {

class DecodingError : public std::exception {
public:
    enum class Kind {
        typeMismatch, // a value of another JSON type than the expected one
        valueNotFound, // null, or nothing any alternative could read
        keyNotFound, // a required key is missing; the key is the path's last component
        dataCorrupted, // a value of the right type that is not allowed (an unknown case)
    };

    // A fault of the value being decoded itself; the enclosing readers add the path.
    explicit DecodingError(QString reason, Kind kind = Kind::dataCorrupted, QString expectedType = {});

    // Empty when the decoded value itself is at fault.
    [[nodiscard]] const QString& path() const { return m_path; }
    // The keys and decimal indices of the path, outermost first.
    [[nodiscard]] const QStringList& components() const { return m_components; }
    [[nodiscard]] const QString& reason() const { return m_reason; }
    [[nodiscard]] Kind kind() const { return m_kind; }
    // The expected type's plain name ("String", "Int64"); empty where none applies.
    [[nodiscard]] const QString& expectedType() const { return m_expectedType; }
    // "events[3].time: expected a 64-bit integer, found a string"
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    // The same fault as seen from the object holding it under `key`, or from
    // the array holding it at `index`.
    [[nodiscard]] DecodingError inMember(const QString& key) const;
    [[nodiscard]] DecodingError inElement(qsizetype index) const;

private:
    DecodingError(const DecodingError& inner, QString path, QString component);

    QString m_path;
    QStringList m_components;
    QString m_reason;
    Kind m_kind;
    QString m_expectedType;
    std::string m_what; // description(), UTF-8
};

} // namespace veltrin::Components::Schemas
