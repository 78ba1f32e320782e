#pragma once
// The URI escaping of the service's path parameters, header values and form
// fields: the text as UTF-8 bytes; A-Z a-z 0-9 - . _ ~ stay; a space becomes
// "%20" (paths, headers) or "+" (forms); every other byte becomes "%" and two
// upper-case hexadecimal digits. So "a b+c/d" is "a%20b%2Bc%2Fd" in a path and
// "a+b%2Bc%2Fd" in a form. Plain functions: any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

enum class Space { percent20, plus };

[[nodiscard]] QByteArray uriEscaped(const QString& text, Space space = Space::percent20);

// The text of a percent-encoded value ("+" stays "+"); none when it holds a
// malformed escape ("%ZZ", a "%" near the end) or the bytes are not UTF-8.
[[nodiscard]] std::optional<QString> uriUnescaped(QByteArrayView escaped);

} // namespace veltrin::Components::Schemas
