#include "platform/json/Reader.hpp"

#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace veltrin::platform::json {

namespace {

namespace ondemand = simdjson::ondemand;

constexpr int maximumDepth = 1024;

std::string reasonFor(simdjson::error_code error)
{
    switch (error) {
    case simdjson::UTF8_ERROR:
        return "invalid UTF-8";
    case simdjson::UNCLOSED_STRING:
        return "unterminated string";
    case simdjson::UNESCAPED_CHARS:
        return "unescaped control character in a string";
    case simdjson::STRING_ERROR:
        return "invalid escape in a string";
    case simdjson::NUMBER_ERROR:
        return "invalid number, or one too large for a double";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
    case simdjson::INCORRECT_TYPE:
        return "invalid literal";
    case simdjson::TAPE_ERROR:
        return "unexpected character, or a missing comma, colon or key";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        return "unterminated array or object";
    case simdjson::DEPTH_ERROR:
        return "arrays and objects nested deeper than " + std::to_string(maximumDepth);
    case simdjson::CAPACITY:
        return "text too large";
    default:
        return std::string("malformed JSON (") + simdjson::error_message(error) + ")";
    }
}

// simdjson's first pass reports these faults for the whole text, without a
// position; one scan of the text finds where they are.
qsizetype firstInvalidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // The allowed range of the second byte; the others are 0x80...0xbf.
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // overlong
            if (lead == 0xed)
                high = 0x9f; // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90; // overlong
            if (lead == 0xf4)
                high = 0x8f; // beyond U+10FFFF
        } else {
            return qsizetype(i);
        }
        if (i + length > size)
            return qsizetype(i);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return qsizetype(i);
        }
        i += length;
    }
    return qsizetype(size);
}

// The first control character inside a string, else the opening quote of the
// string that never closes.
qsizetype stringFault(std::string_view text)
{
    bool inString = false;
    size_t opened = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            if (c == '"') {
                inString = true;
                opened = i;
            }
        } else if (c == '\\') {
            ++i;
        } else if (c == '"') {
            inString = false;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            return qsizetype(i);
        }
    }
    return qsizetype(inString ? opened : text.size());
}

// The text is read as the only element of an array we put around it: simdjson
// checks values inside an array more strictly than a document's root value
// (which may end in garbage, as in "falsey"), and content after the value then
// shows up as a second element or as text after our closing bracket.
class Builder {
public:
    // Offsets in the wrapped text are one more than in the caller's.
    static constexpr qsizetype opening = 1;

    Builder(std::string_view text, const char* wrapped)
        : m_text(text)
        , m_wrapped(wrapped)
    {
    }

    Value document(ondemand::document& document)
    {
        return rooted<Value>(document, [this](ondemand::value& value) { return any(value, 0); });
    }

    Members members(ondemand::document& document)
    {
        return rooted<Members>(document, [this, &document](ondemand::value& value) {
            if (take(value.type()) != ondemand::json_type::object)
                throw ParseError("the value is not an object", here(document));
            Members members;
            for (auto member : take(value.get_object())) {
                ondemand::field field = take(std::move(member));
                members.push_back(this->member(field, 1));
            }
            return members;
        });
    }

    // Where the reading stopped, in the caller's text.
    qsizetype here(ondemand::document& document) const
    {
        const char* location = nullptr;
        if (document.current_location().get(location) != simdjson::SUCCESS)
            return size();
        return offsetOf(location);
    }

    qsizetype offsetOf(const char* inWrapped) const
    {
        return std::clamp(qsizetype(inWrapped - m_wrapped) - opening, qsizetype(0), size());
    }

    qsizetype size() const { return qsizetype(m_text.size()); }

private:
    // The one value of the text, read by `read`.
    template <typename Result, typename Read> Result rooted(ondemand::document& document, Read read)
    {
        ondemand::array wrapper = take(document.get_array());
        std::optional<Result> root;
        qsizetype afterRoot = 0;
        for (auto element : wrapper) {
            ondemand::value value = take(std::move(element));
            if (root)
                throw ParseError("unexpected content after the value", afterRoot);
            root = read(value);
            afterRoot = here(document);
        }
        if (!root) {
            // Only whitespace, or a closing bracket that closed our array.
            const size_t first = m_text.find_first_not_of(" \t\n\r");
            if (first == std::string_view::npos)
                throw ParseError("no JSON value", size());
            throw ParseError("unexpected character", qsizetype(first));
        }
        if (!atEnd(document))
            throw ParseError("unexpected content after the value", afterRoot);
        return std::move(*root);
    }

    // Our closing bracket is the last token of the wrapped text.
    static bool atEnd(ondemand::document& document)
    {
        const char* location = nullptr;
        return document.current_location().get(location) != simdjson::SUCCESS;
    }

    Value any(ondemand::value& value, int depth)
    {
        switch (take(value.type())) {
        case ondemand::json_type::null:
            if (!take(value.is_null()))
                fail(simdjson::N_ATOM_ERROR);
            return Null {};
        case ondemand::json_type::boolean:
            return take(value.get_bool());
        case ondemand::json_type::number:
            return number(value);
        case ondemand::json_type::string: {
            const char* start = value.raw_json_token().data();
            return string(start, value.get_string());
        }
        case ondemand::json_type::array:
            checkDepth(depth + 1);
            return array(take(value.get_array()), depth + 1);
        case ondemand::json_type::object:
            checkDepth(depth + 1);
            return object(take(value.get_object()), depth + 1);
        }
        fail(simdjson::TAPE_ERROR);
    }

    static Value number(ondemand::value& value)
    {
        // For a number that starts with "0.", simdjson 3.0.1's test for more
        // digits than its 64-bit accumulator holds counts the zeros after the
        // point in place of the digits after them: 20 or more wrap it, and the
        // number reads as a wrong value without an error. A number of so many
        // digits is never an exact 64-bit integer either.
        if (significantDigits(token(value)) > maximumFastDigits)
            return longNumber(value);
        ondemand::number_type type {};
        if (value.get_number_type().get(type) != simdjson::SUCCESS)
            return longNumber(value);
        if (type == ondemand::number_type::signed_integer) {
            int64_t integer = 0;
            if (value.get_int64().get(integer) == simdjson::SUCCESS)
                return qint64(integer);
            // Beyond 64 bits, or malformed: the double reading decides which.
        }
        double real = 0;
        if (value.get_double().get(real) != simdjson::SUCCESS)
            return longNumber(value);
        return real;
    }

    // The exact reading of a number simdjson cannot read right: one with an
    // exponent of about 20 digits or more, on which it gives up
    // ("1e0000000000000000000000000000001" is 10), and one of more than 19
    // significant digits. Only a number beyond a double fails.
    static Value longNumber(ondemand::value& value)
    {
        const std::string_view token = Builder::token(value);
        double real = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), real);
        if (!isJsonNumber(token) || error != std::errc() || end != token.data() + token.size() || !std::isfinite(real))
            fail(simdjson::NUMBER_ERROR);
        return real;
    }

    // The number's own text, without the whitespace after it.
    static std::string_view token(ondemand::value& value)
    {
        const std::string_view token = value.raw_json_token();
        return token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
    }

    // The digits of a number's mantissa from its first non-zero one on
    // ("0.0120" has 3); a 64-bit accumulator holds any 19 of them.
    static constexpr size_t maximumFastDigits = 19;
    static size_t significantDigits(std::string_view token)
    {
        size_t count = 0;
        for (const char c : token) {
            if (c == 'e' || c == 'E')
                break;
            if (c >= '1' && c <= '9')
                ++count;
            else if (c == '0' && count > 0)
                ++count;
        }
        return count;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool isJsonNumber(std::string_view token)
    {
        size_t at = 0;
        const auto digits = [&] {
            const size_t from = at;
            while (at < token.size() && token[at] >= '0' && token[at] <= '9')
                ++at;
            return at - from;
        };
        if (at < token.size() && token[at] == '-')
            ++at;
        if (at < token.size() && token[at] == '0')
            ++at;
        else if (digits() == 0)
            return false;
        if (at < token.size() && token[at] == '.') {
            ++at;
            if (digits() == 0)
                return false;
        }
        if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
            ++at;
            if (at < token.size() && (token[at] == '+' || token[at] == '-'))
                ++at;
            if (digits() == 0)
                return false;
        }
        return at == token.size();
    }

    Value array(ondemand::array elements, int depth)
    {
        Array result;
        for (auto element : elements) {
            ondemand::value value = take(std::move(element));
            result.push_back(any(value, depth));
        }
        return result;
    }

    Value object(ondemand::object members, int depth)
    {
        Object result;
        for (auto member : members) {
            ondemand::field field = take(std::move(member));
            auto [key, value] = this->member(field, depth);
            result.insert_or_assign(std::move(key), std::move(value));
        }
        return result;
    }

    std::pair<QString, Value> member(ondemand::field& field, int depth)
    {
        // The raw key starts after its opening quote.
        const char* keyStart = field.key().raw() - 1;
        QString key = string(keyStart, field.unescaped_key());
        return { std::move(key), any(field.value(), depth) };
    }

    static void checkDepth(int depth)
    {
        if (depth > maximumDepth)
            fail(simdjson::DEPTH_ERROR);
    }

    // A bad escape is reported at the start of its string: simdjson has moved past it by then.
    QString string(const char* start, simdjson::simdjson_result<std::string_view>&& unescaped) const
    {
        std::string_view utf8;
        if (const simdjson::error_code error = std::move(unescaped).get(utf8))
            throw ParseError(reasonFor(error), offsetOf(start));
        // fromUtf8 would drop a byte-order mark at the start; in a string it is a character.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    }

    template <typename T> static T take(simdjson::simdjson_result<T>&& result)
    {
        T value {};
        if (const simdjson::error_code error = std::move(result).get(value))
            fail(error);
        return value;
    }

    [[noreturn]] static void fail(simdjson::error_code error) { throw simdjson::simdjson_error(error); }

    std::string_view m_text;
    const char* m_wrapped;
};

} // namespace

ParseError::ParseError(const std::string& reason, qsizetype offset)
    : std::runtime_error(reason + " at byte " + std::to_string(offset))
    , m_offset(offset)
{
}

namespace {

template <typename Build> auto read(QByteArrayView bytes, Build build)
{
    const std::string_view text(bytes.data(), size_t(bytes.size()));
    // simdjson reads a little past the end of its input; padded_string carries that padding.
    simdjson::padded_string wrapped(text.size() + 2);
    if (wrapped.data() == nullptr)
        throw std::bad_alloc();
    wrapped.data()[0] = '[';
    if (!text.empty())
        std::memcpy(wrapped.data() + Builder::opening, text.data(), text.size());
    wrapped.data()[text.size() + 1] = ']';

    ondemand::parser parser;
    ondemand::document document;
    if (const simdjson::error_code error = parser.iterate(wrapped).get(document)) {
        switch (error) {
        case simdjson::UTF8_ERROR:
            throw ParseError(reasonFor(error), firstInvalidUtf8(text));
        case simdjson::UNCLOSED_STRING:
        case simdjson::UNESCAPED_CHARS:
            throw ParseError(reasonFor(error), stringFault(text));
        default:
            throw ParseError(reasonFor(error), 0);
        }
    }
    Builder builder(text, wrapped.data());
    try {
        return build(builder, document);
    } catch (const simdjson::simdjson_error& error) {
        const qsizetype offset = builder.here(document);
        // Reading on into our closing bracket means the text stopped inside its value.
        throw ParseError(offset == builder.size() ? "unexpected end of text" : reasonFor(error.error()), offset);
    }
}

} // namespace

Value parse(QByteArrayView bytes)
{
    return read(bytes, [](Builder& builder, ondemand::document& document) { return builder.document(document); });
}

Members parseMembers(QByteArrayView bytes)
{
    return read(bytes, [](Builder& builder, ondemand::document& document) { return builder.members(document); });
}

} // namespace veltrin::platform::json
