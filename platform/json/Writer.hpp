#pragma once
// Writing a `Value` as JSON text, the way the service's requests are written.
//
// Contract
// - Object members in ascending key order (the order `Object` keeps).
// - Strings: `"` `\` and `/` are escaped as \" \\ \/, the usual control
//   characters as \b \f \n \r \t, the other ones below U+0020 as \u00xx;
//   everything else, U+2028 and U+2029 included, is written as raw UTF-8. A lone
//   surrogate in a QString is written as U+FFFD, so the output is always valid
//   UTF-8.
// - Integers are written exactly. Doubles are written in the shortest form that
//   reads back to the same double, with ".0" added where that form would look
//   like an integer (1.0 is written "1.0", 1e21 "1e+21"), so reading the text
//   gives back the same kinds. A NaN or an infinity is written as null.
// - Compact style has no whitespace at all, and so never a line break. Pretty
//   style puts each member and element on its own line, indented by two spaces
//   per level, with ": " after keys; empty arrays and objects stay "[]" and
//   "{}"; there is no final line break.
// - Never fails. Reentrant: any thread may write.

#include "platform/json/Value.hpp"

#include <QByteArray>

namespace veltrin::platform::json {

enum class Style { compact, pretty };

[[nodiscard]] QByteArray write(const Value& value, Style style = Style::compact);

} // namespace veltrin::platform::json
