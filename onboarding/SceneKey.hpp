#pragma once
// One keycap of the dictation shortcut as a scene pictures it, and the
// interface of scenes that show the shortcut. Plain values.

#include <QList>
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

// Scenes that picture the shortcut; the stage hands them the user's keys in
// the order function, control, option, shift, command, then the key itself.
class ShowsShortcut {
public:
    virtual ~ShowsShortcut() = default;
    [[nodiscard]] virtual QList<SceneKey> keys() const = 0;
    virtual void setKeys(const QList<SceneKey>& keys) = 0;
};

} // namespace veltrin
