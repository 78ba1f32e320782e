#pragma once
// Writes a schema as an application/x-www-form-urlencoded body: one key=value
// pair per present field, joined with "&", in ascending order of the
// lower-cased key (ties keep the order of writing); keys and values escaped by
// uriEscaped() with a space as "+". An absent optional field writes no pair.

#include "schemas/Coding.hpp"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace veltrin::Components::Schemas {

class FormWriter {
public:
    FormWriter& required(const QString& key, const QString& value);
    template <ClosedEnumeration T> FormWriter& required(const QString& key, const T& value)
    {
        return required(key, value.rawValue());
    }

    template <typename T> FormWriter& optional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            required(key, *value);
        return *this;
    }

    [[nodiscard]] QByteArray take();

private:
    std::vector<std::pair<QString, QString>> m_pairs;
};

} // namespace veltrin::Components::Schemas
