#pragma once
// Readable failure messages for the text layer's values.

#include "platform/text/TextRange.hpp"

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace veltrin::platform::text {

inline void PrintTo(const TextRange& range, std::ostream* out)
{
    *out << '[' << range.start << ", +" << range.length << ']';
}

} // namespace veltrin::platform::text
