#pragma once
// The dictation input source, stored in the user defaults under "source". A
// take's mode holds the raw value; "Video" (lip movement only, no sound) marks
// a silent take for the statistics and the achievements.
//
// `current` reads the defaults on every call, on the calling thread: audio
// when the stored text is "Audio", otherwise automatic (a stored "Video" reads
// as automatic too). It never fails.

#include "schemas/StoredEnumeration.hpp"

namespace veltrin {

namespace platform {
class Defaults;
}

enum class Source { automatic, audio, video };

namespace source {

inline const QString key = QStringLiteral("source");
inline constexpr StoredRawValues<Source, 3> rawValues { { u"Auto", u"Audio", u"Video" } };

[[nodiscard]] Source current(const platform::Defaults& defaults);

} // namespace source
} // namespace veltrin
