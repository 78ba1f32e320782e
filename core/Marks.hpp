#pragma once
// Which debug points the camera preview draws: the recogniser's crop anchors,
// the face mesh, or both. Stored in the user defaults as its raw value under
// "marks"; `recognizer` when missing or unreadable. Pure, any thread.

#include "schemas/StoredEnumeration.hpp"

#include <optional>

namespace veltrin {

namespace platform {
class Defaults;
}

enum class Marks { recognizer, mediaPipe, both };

namespace marks {

inline const QString key = QStringLiteral("marks");
inline constexpr Marks defaultValue = Marks::recognizer;
inline constexpr StoredRawValues<Marks, 3> rawValues { { u"Recognizer", u"MediaPipe", u"Both" } };

[[nodiscard]] constexpr bool showsRecognizer(Marks marks)
{
    return marks == Marks::recognizer || marks == Marks::both;
}

[[nodiscard]] constexpr bool showsMediaPipe(Marks marks)
{
    return marks == Marks::mediaPipe || marks == Marks::both;
}

// What the debug page says under the choice; none for `both`.
[[nodiscard]] std::optional<QString> detail(Marks marks);

// The stored setting, or the default.
[[nodiscard]] Marks stored(const platform::Defaults& defaults);

} // namespace marks
} // namespace veltrin
