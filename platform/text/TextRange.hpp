#pragma once
// A stretch of a QString, in UTF-16 code units: the unit of every offset the
// text layer hands out, so a range can be passed straight to QString::mid.

#include <QtGlobal>

namespace veltrin::platform::text {

struct TextRange {
    qsizetype start; // UTF-16 code units from the start of the text, >= 0
    qsizetype length; // UTF-16 code units, >= 0

    [[nodiscard]] qsizetype end() const { return start + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace veltrin::platform::text
