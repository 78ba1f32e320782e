#pragma once
// The speech engine of a catalogue entry. Stored raw values: "parakeet", "nemotron".

#include <QString>

#include <optional>

namespace veltrin {

enum class Engine { parakeet, nemotron };

[[nodiscard]] QString rawValue(Engine engine);
[[nodiscard]] std::optional<Engine> engineFrom(const QString& rawValue);

} // namespace veltrin
