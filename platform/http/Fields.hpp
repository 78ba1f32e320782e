#pragma once
// The header fields of an HTTP request or response, in the order they were set.
//
// Names are compared without regard to ASCII letter case; several fields of one
// name read as one value, joined with ", ". Values are text; they go on the
// wire as UTF-8. A plain value type: any thread may use its own copy.

#include <QList>
#include <QString>

#include <optional>

namespace veltrin::platform::http {

class Fields {
public:
    struct Field {
        QString name;
        QString value;
        bool operator==(const Field& other) const;
    };

    Fields() = default;
    Fields(std::initializer_list<Field> fields)
        : m_fields(fields)
    {
    }

    // Adds one more field, after the others; an existing one of that name stays.
    void append(const QString& name, const QString& value);
    // Leaves exactly one field of that name holding `value`: in the place of
    // the first one, or at the end when there was none.
    void set(const QString& name, const QString& value);
    void remove(const QString& name);

    [[nodiscard]] bool contains(const QString& name) const;
    // Every field of that name joined with ", "; none when there is none.
    [[nodiscard]] std::optional<QString> value(const QString& name) const;
    [[nodiscard]] const QList<Field>& all() const { return m_fields; }

    bool operator==(const Fields&) const = default;

private:
    QList<Field> m_fields;
};

} // namespace veltrin::platform::http
