#pragma once
// One keycap of the dictation shortcut as a scene pictures it. Plain value.

#include <QString>

namespace veltrin {

struct SceneKey {
    enum class Kind { character, function, control, option, shift, command };

    Kind kind = Kind::character;
    QString character; // the printed label, for Kind::character only

    [[nodiscard]] static SceneKey key(const QString& label) { return { Kind::character, label }; }
    [[nodiscard]] static SceneKey of(Kind kind) { return { kind, {} }; }

    friend bool operator==(const SceneKey&, const SceneKey&) = default;
};

[[nodiscard]] inline size_t qHash(const SceneKey& key, size_t seed = 0)
{
    return ::qHash(key.character, seed) ^ (size_t(key.kind) * 0x9e3779b9u);
}

} // namespace veltrin
