/*
 * Parses stored shortcut texts and checks the keys pictured for them. Each row of the table goes
 * through Shortcut::from and then sceneKeys, and the result must equal the row's list, order
 * included. The rows cover flags that are masked away, key codes that count as no key, and the
 * labels of the keys that remain.
 */
#include "onboarding/ShortcutKeys.hpp"

#include <gmock/gmock.h>

namespace veltrin {

// GoogleTest finds this by the namespace of SceneKey, so it has to stay outside the unnamed
// namespace below; there, failures would no longer print keys this way.
void PrintTo(const SceneKey& key, std::ostream* out)
{
    *out << int(key.kind) << ':' << key.character.toStdString();
}

namespace {

using Kind = SceneKey::Kind;

struct KeysCase {
    // Becomes part of the test's name, so it must be unique and hold only ASCII letters, digits
    // and underscores.
    const char* name;
    // Flags, then a key code or a dash, then the characters, parted by single spaces; further
    // spaces belong to the characters.
    QString text; // a stored shortcut
    QList<SceneKey> keys;
};

class ShortcutKeys : public ::testing::TestWithParam<KeysCase> { };

TEST_P(ShortcutKeys, PicturesTheModifiersInOrderThenTheKey)
{
    const KeysCase& c = GetParam();
    const std::optional<Shortcut> parsed = Shortcut::from(c.text);
    // Stops here on a text that does not parse, since the next line dereferences the optional.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(sceneKeys(*parsed), c.keys);
}

const SceneKey fnKey = SceneKey::of(Kind::function);

// Flags are sums of single bits: 393216 is 262144 + 131072, control and shift, and 8454144 is the
// function key's 8388608 plus 65536, the caps lock bit. As a key code, 65536 is one more than 16
// bits can hold.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutKeys,
    ::testing::Values(KeysCase { "standard", QStringLiteral("8388608 - "), { fnKey } },
        KeysCase { "capsLockBitMaskedAway", QStringLiteral("8454144 - "), { fnKey } },
        KeysCase { "lettersAsKeyCodeMeanNoKey", QStringLiteral("8388608 ab "), { fnKey } },
        KeysCase { "keyCodeBeyond16BitsMeansNoKey", QStringLiteral("8388608 65536 "), { fnKey } },
        KeysCase { "largestFlagsKeepOnlyRecordable", QStringLiteral("18446744073709551615 - "),
            { fnKey, SceneKey::of(Kind::control), SceneKey::of(Kind::option), SceneKey::of(Kind::shift),
                SceneKey::of(Kind::command) } },
        KeysCase { "optionSpace", QStringLiteral("524288 49  "),
            { SceneKey::of(Kind::option), SceneKey::key(QStringLiteral("Space")) } },
        KeysCase { "controlShiftA", QStringLiteral("393216 0 a"),
            { SceneKey::of(Kind::control), SceneKey::of(Kind::shift), SceneKey::key(QStringLiteral("A")) } },
        KeysCase { "functionLeftArrowShowsTheFunctionKey", QStringLiteral("8388608 123 "),
            { fnKey, SceneKey::key(QStringLiteral("Left")) } },
        KeysCase { "functionF5", QStringLiteral("8388608 96 "), { fnKey, SceneKey::key(QStringLiteral("F5")) } },
        KeysCase { "characterKeepsItsSpaces", QStringLiteral("1048576 40 k  x"),
            { SceneKey::of(Kind::command), SceneKey::key(QStringLiteral("K  X")) } },
        KeysCase { "namedKeys", QStringLiteral("1048576 36 \r"),
            { SceneKey::of(Kind::command), SceneKey::key(QStringLiteral("Return")) } }),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin
