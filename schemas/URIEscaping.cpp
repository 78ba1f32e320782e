/*
 * Turns text into percent-escaped bytes and back. Unescaping first rebuilds all the bytes and only
 * then decodes them as UTF-8, since one character may be spread over several escapes. It leaves
 * "+" as it is, so spaces come back from the "%20" form but not from the plus form.
 */
#include "schemas/URIEscaping.hpp"

#include <QStringDecoder>

namespace veltrin::Components::Schemas {

namespace {

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray uriEscaped(const QString& text, Space space)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray escaped;
    // The longest result: every byte escaped to three.
    escaped.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (unreserved(c)) {
            escaped.append(c);
        } else if (c == ' ' && space == Space::plus) {
            escaped.append('+');
        } else {
            // Where char is signed, a byte such as 0xC3 is negative and would give a negative
            // index; unsigned, it gives "%C3".
            const auto byte = static_cast<unsigned char>(c);
            escaped.append('%').append(digits[byte >> 4]).append(digits[byte & 0xF]);
        }
    }
    return escaped;
}

std::optional<QString> uriUnescaped(QByteArrayView escaped)
{
    QByteArray bytes;
    bytes.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            bytes.append(escaped[i]);
            continue;
        }
        // Both digits must exist: "%41" passes with 2 < 3, "%4" fails with 2 >= 2.
        if (i + 2 >= escaped.size())
            return std::nullopt;
        const int high = hexValue(escaped[i + 1]);
        const int low = hexValue(escaped[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        // Passes the two digits; the loop's own step passes the "%".
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace veltrin::Components::Schemas
