/*
 * Turns a value tree into JSON bytes by walking it depth first and appending to a single buffer.
 * The entry function makes one writer per call, starts the walk at depth 0 and then takes the
 * buffer out. Scalars are appended directly, while arrays and objects call back into the
 * dispatching method for their contents with the depth raised by one. The depth affects nothing
 * but the indentation in pretty style.
 */
#include "platform/json/Writer.hpp"

#include <charconv>
#include <cmath>

namespace veltrin::platform::json {

namespace {

class Writer {
public:
    explicit Writer(Style style)
        : m_pretty(style == Style::pretty)
    {
    }

    // Moves the buffer out, so it has to come last, once the walk is done.
    QByteArray take() { return std::move(m_out); }

    void value(const Value& value, int depth)
    {
        // The accessors are dereferenced unchecked because the kind has just been matched; keep
        // each case paired with the accessor of its own kind.
        switch (value.kind()) {
        case Value::Kind::null:
            m_out += "null";
            return;
        case Value::Kind::boolean:
            m_out += *value.toBool() ? "true" : "false";
            return;
        case Value::Kind::integer:
            integer(*value.toInteger());
            return;
        case Value::Kind::real:
            real(*value.toDouble());
            return;
        case Value::Kind::string:
            string(*value.toString());
            return;
        case Value::Kind::array:
            array(*value.array(), depth);
            return;
        case Value::Kind::object:
            object(*value.object(), depth);
            return;
        }
    }

private:
    void integer(qint64 integer)
    {
        // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no
        // terminating zero, so the length comes from the end pointer.
        char buffer[24];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), integer);
        m_out.append(buffer, result.ptr - buffer);
    }

    void real(double real)
    {
        if (!std::isfinite(real)) {
            m_out += "null";
            return;
        }
        // The shortest form needs at most 24 characters, as in -2.2250738585072014e-308.
        char buffer[32];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), real);
        const QByteArrayView written(buffer, result.ptr - buffer);
        m_out += written;
        // Negative zero comes out as "-0" and becomes "-0.0"; without the suffix it would read
        // back as the integer 0.
        if (!written.contains('.') && !written.contains('e'))
            m_out += ".0";
    }

    void string(const QString& string)
    {
        m_out += '"';
        const qsizetype size = string.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = string.at(i).unicode();
            // The bound is tested before the next unit is looked at, so a high surrogate at the
            // very end falls to the replacement branch. The pair d83d de00 becomes the one code
            // point U+1F600, and the extra step skips its second half.
            if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(string.at(i + 1).unicode())) {
                utf8(QChar::surrogateToUcs4(unit, string.at(i + 1).unicode()));
                ++i;
            } else if (QChar::isSurrogate(unit)) {
                utf8(QChar::ReplacementCharacter);
            } else if (unit < 0x80) {
                ascii(char(unit));
            } else {
                utf8(unit);
            }
        }
        m_out += '"';
    }

    void ascii(char c)
    {
        switch (c) {
        case '"':
            m_out += "\\\"";
            return;
        case '\\':
            m_out += "\\\\";
            return;
        case '/':
            m_out += "\\/";
            return;
        case '\b':
            m_out += "\\b";
            return;
        case '\f':
            m_out += "\\f";
            return;
        case '\n':
            m_out += "\\n";
            return;
        case '\r':
            m_out += "\\r";
            return;
        case '\t':
            m_out += "\\t";
            return;
        default:
            break;
        }
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            m_out += "\\u00";
            m_out += hex[code >> 4];
            m_out += hex[code & 0xf];
        } else {
            m_out += c;
        }
    }

    // Expects a code of 0x80 or above, as smaller ones take the ASCII path. The branches write the
    // lead and middle bytes, and the last line adds the final six bits for them all: U+00E9 gives
    // c3 a9.
    void utf8(char32_t code)
    {
        if (code < 0x800) {
            m_out += char(0xc0 | (code >> 6));
        } else if (code < 0x10000) {
            m_out += char(0xe0 | (code >> 12));
            m_out += char(0x80 | ((code >> 6) & 0x3f));
        } else {
            m_out += char(0xf0 | (code >> 18));
            m_out += char(0x80 | ((code >> 12) & 0x3f));
            m_out += char(0x80 | ((code >> 6) & 0x3f));
        }
        m_out += char(0x80 | (code & 0x3f));
    }

    void array(const Array& elements, int depth)
    {
        m_out += '[';
        bool first = true;
        for (const Value& element : elements) {
            separate(first, depth + 1);
            value(element, depth + 1);
        }
        // The closing bracket goes back to the container's own depth, one level left of its
        // elements.
        close(!elements.empty(), depth);
        m_out += ']';
    }

    void object(const Object& members, int depth)
    {
        m_out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            separate(first, depth + 1);
            string(key);
            m_out += m_pretty ? ": " : ":";
            value(member, depth + 1);
        }
        close(!members.empty(), depth);
        m_out += '}';
    }

    // Before each element or member: the comma, then in pretty style its own line.
    void separate(bool& first, int depth)
    {
        if (!first)
            m_out += ',';
        // Passed by reference, so clearing it here tells the caller's next round that a comma is
        // due.
        first = false;
        newline(depth);
    }

    // Before the closing bracket of a container that has content.
    void close(bool hadContent, int depth)
    {
        if (hadContent)
            newline(depth);
    }

    void newline(int depth)
    {
        if (!m_pretty)
            return;
        m_out += '\n';
        m_out += QByteArray(2 * depth, ' ');
    }

    const bool m_pretty;
    QByteArray m_out;
};

} // namespace

QByteArray write(const Value& value, Style style)
{
    Writer writer(style);
    writer.value(value, 0);
    return writer.take();
}

} // namespace veltrin::platform::json
