#pragma once
// Reading JSON text (RFC 8259) into a `Value`.
//
// Contract
// - A number written without fraction or exponent that fits in a signed 64-bit
//   integer reads as an integer, exactly; every other number reads as a double
//   (so 1.0 stays a double and 18446744073709551616 becomes one). A number too
//   large for a double (1e400) is an error. A double is the one nearest to the
//   number written, however many digits it has.
// - The text must be UTF-8 and hold exactly one value, with nothing but
//   whitespace around it. Escapes are decoded; an escaped lone surrogate
//   ("\ud800") is an error.
// - A key that appears twice in one object keeps its last value.
// - Nesting deeper than 1024 arrays and objects is an error.
// - Failure throws `ParseError`, whose message says what went wrong and at which
//   byte offset; nothing is returned half-read. Reentrant: any thread may parse.

#include "platform/json/Value.hpp"

#include <QByteArrayView>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veltrin::platform::json {

class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& reason, qsizetype offset);

    // Bytes from the start of the text to where the fault was found.
    [[nodiscard]] qsizetype offset() const { return m_offset; }

private:
    qsizetype m_offset;
};

[[nodiscard]] Value parse(QByteArrayView bytes);

// The members of a text that holds one object, in the order the text writes
// them and every pair kept, so a key may appear more than once (values inside
// read as `parse` reads them). The same rules hold for the text; a value that
// is not an object is a `ParseError` as well.
using Members = std::vector<std::pair<QString, Value>>;
[[nodiscard]] Members parseMembers(QByteArrayView bytes);

} // namespace veltrin::platform::json
