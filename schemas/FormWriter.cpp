/*
 * Collects key and value pairs and turns them into one form body, with the pairs ordered only when
 * the body is taken.
 */
#include "schemas/FormWriter.hpp"

#include "schemas/URIEscaping.hpp"

#include <algorithm>

namespace veltrin::Components::Schemas {

FormWriter& FormWriter::required(const QString& key, const QString& value)
{
    m_pairs.emplace_back(key, value);
    return *this;
}

QByteArray FormWriter::take()
{
    // Only keys are compared, without case: token, token_type_hint, client_id becomes client_id,
    // token, token_type_hint.
    std::stable_sort(m_pairs.begin(), m_pairs.end(),
        [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
    QByteArray form;
    // The exchange empties the writer, so a second take() gives an empty body.
    for (const auto& [key, value] : std::exchange(m_pairs, {})) {
        if (!form.isEmpty())
            form.append('&');
        form.append(uriEscaped(key, Space::plus)).append('=').append(uriEscaped(value, Space::plus));
    }
    return form;
}

} // namespace veltrin::Components::Schemas
