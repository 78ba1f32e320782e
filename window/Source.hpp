#pragma once
// The dictation input source. A take's mode holds the raw value; "Video"
// (lip movement only, no sound) marks a silent take for the statistics and
// the achievements.

#include "schemas/StoredEnumeration.hpp"

namespace veltrin {

enum class Source { automatic, audio, video };

namespace source {

inline constexpr StoredRawValues<Source, 3> rawValues { { u"Auto", u"Audio", u"Video" } };

} // namespace source
} // namespace veltrin
