#pragma once
// The error every schema's decode() throws: what was wrong, and where, as the
// path of keys and indices from the decoded value ("events[3].time").

#include <QString>

#include <exception>
#include <string>

namespace veltrin::Components::Schemas {

class DecodingError : public std::exception {
public:
    // A fault of the value being decoded itself; the enclosing readers add the path.
    explicit DecodingError(QString reason);

    // Empty when the decoded value itself is at fault.
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] const QString& reason() const { return m_reason; }
    // "events[3].time: expected a 64-bit integer, found a string"
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    // The same fault as seen from the object holding it under `key`, or from
    // the array holding it at `index`.
    [[nodiscard]] DecodingError inMember(const QString& key) const;
    [[nodiscard]] DecodingError inElement(qsizetype index) const;

private:
    DecodingError(QString path, QString reason);

    QString m_path;
    QString m_reason;
    std::string m_what; // description(), UTF-8
};

} // namespace veltrin::Components::Schemas
