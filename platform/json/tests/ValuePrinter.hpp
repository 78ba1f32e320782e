#pragma once
// Lets GoogleTest show a failing value as its JSON text instead of raw bytes.

#include "platform/json/Value.hpp"
#include "platform/json/Writer.hpp"

#include <ostream>

namespace veltrin::platform::json {

inline void PrintTo(const Value& value, std::ostream* os)
{
    *os << write(value).toStdString();
}

} // namespace veltrin::platform::json
