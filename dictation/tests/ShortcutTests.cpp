/*
 * Checks the text form of a shortcut: modifier flags, a key code or "-", and characters, parted by
 * the first two spaces. Table cases send a text through Shortcut::from and compare the parsed
 * value, the text it stores and the name it shows, or expect no shortcut at all. Two further tests
 * build shortcuts from a key event and with the constructor, and tie equality to the stored text.
 * The cases share no state, so their order does not matter.
 */
#include "dictation/Shortcut.hpp"

#include <gmock/gmock.h>

namespace veltrin {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in Shortcut's own
// namespace and outside the anonymous one. The quotes make trailing spaces visible in a failure
// message, where they can be the whole difference between two shortcuts.
void PrintTo(const Shortcut& shortcut, std::ostream* out)
{
    *out << '\'' << shortcut.rawValue().toStdString() << '\'';
}

namespace {

using namespace platform::ModifierFlags;

// The name becomes part of the test's name, so it must be unique within its instantiation and made
// of letters and digits. Where there is no value, the stored and display texts stay empty and are
// not compared.
struct TextCase {
    const char* name;
    QString text;
    std::optional<Shortcut> value; // none: the text does not parse
    QString stored;
    QString display;
};

class ShortcutText : public ::testing::TestWithParam<TextCase> { };

TEST_P(ShortcutText, ParsesStoresAndShows)
{
    const TextCase& c = GetParam();
    const std::optional<Shortcut> parsed = Shortcut::from(c.text);
    ASSERT_EQ(parsed, c.value);
    // A refused text has already met its expectation here, and the checks below dereference the
    // result.
    if (!parsed)
        return;
    EXPECT_EQ(parsed->rawValue(), c.stored);
    // This parses the normalised text, not the case's own: 8454144 is stored as 8388608, and
    // reading that back must change nothing more.
    EXPECT_EQ(Shortcut::from(parsed->rawValue()), parsed) << "the stored text parses back";
    EXPECT_EQ(parsed->display(), c.display);
}

// Flags outside the recordable set are dropped: 8454144 less the Caps Lock bit 65536 is 8388608,
// and of all 64 bits 8388608 + 1048576 + 524288 + 262144 + 131072 = 10354688 remains. An unusable
// key code loses only the key, while flags with a sign, a space before them or more than 64 bits
// refuse the whole text. Both separators are required even when no characters follow, and what
// comes after the second is kept as it is, spaces included.
INSTANTIATE_TEST_SUITE_P(Cases, ShortcutText,
    ::testing::Values(TextCase { "standard", QStringLiteral("8388608 - "), Shortcut::standard(),
                          QStringLiteral("8388608 - "), QStringLiteral("Right Ctrl") },
        TextCase { "capsLockBitMaskedAway", QStringLiteral("8454144 - "), Shortcut::standard(),
            QStringLiteral("8388608 - "), QStringLiteral("Right Ctrl") },
        TextCase { "lettersAsKeyCodeMeanNoKey", QStringLiteral("8388608 ab "), Shortcut::standard(),
            QStringLiteral("8388608 - "), QStringLiteral("Right Ctrl") },
        TextCase { "keyCodeBeyond16BitsMeansNoKey", QStringLiteral("8388608 65536 "), Shortcut::standard(),
            QStringLiteral("8388608 - "), QStringLiteral("Right Ctrl") },
        TextCase { "singleSpace", QStringLiteral("8388608 -"), std::nullopt, {}, {} },
        TextCase { "leadingSpace", QStringLiteral(" 8388608 - "), std::nullopt, {}, {} },
        TextCase { "signedFlags", QStringLiteral("+8388608 - "), std::nullopt, {}, {} },
        TextCase { "twentyOneDigits", QStringLiteral("100000000000000000000 - "), std::nullopt, {}, {} },
        TextCase { "largestFlagsKeepOnlyRecordable", QStringLiteral("18446744073709551615 - "),
            Shortcut(Shortcut::recordable, std::nullopt, {}), QStringLiteral("10354688 - "),
            QStringLiteral("Right Ctrl+Ctrl+Alt+Shift+Super") },
        TextCase { "optionSpace", QStringLiteral("524288 49  "), Shortcut(option, 49, QStringLiteral(" ")),
            QStringLiteral("524288 49  "), QStringLiteral("Alt+Space") },
        TextCase { "controlShiftA", QStringLiteral("393216 0 a"), Shortcut(control | shift, 0, QStringLiteral("a")),
            QStringLiteral("393216 0 a"), QStringLiteral("Ctrl+Shift+A") },
        TextCase { "functionLeftArrowKeepsTheFunctionKey", QStringLiteral("8388608 123 "), Shortcut(function, 123, {}),
            QStringLiteral("8388608 123 "), QStringLiteral("Right Ctrl+Left") },
        TextCase { "functionF5", QStringLiteral("8388608 96 "), Shortcut(function, 96, {}),
            QStringLiteral("8388608 96 "), QStringLiteral("Right Ctrl+F5") },
        TextCase { "characterKeepsItsSpaces", QStringLiteral("1048576 40 k  x"),
            Shortcut(command, 40, QStringLiteral("k  x")), QStringLiteral("1048576 40 k  x"),
            QStringLiteral("Super+K  X") },
        TextCase { "namedKeys", QStringLiteral("1048576 36 \r"), Shortcut(command, 36, QStringLiteral("\r")),
            QStringLiteral("1048576 36 \r"), QStringLiteral("Super+Return") },
        TextCase { "insert", QStringLiteral("1048576 114 "), Shortcut(command, 114, {}), QStringLiteral("1048576 114 "),
            QStringLiteral("Super+Insert") }),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Stored texts no recorder makes: each reads as no shortcut, so the reader
// falls back to the standard one.
INSTANTIATE_TEST_SUITE_P(Unrecordable, ShortcutText,
    ::testing::Values(TextCase { "noKeyNoModifier", QStringLiteral("0 - "), std::nullopt, {}, {} },
        TextCase { "onlyCapsLock", QStringLiteral("65536 - "), std::nullopt, {}, {} },
        TextCase { "shiftAlone", QStringLiteral("131072 - "), std::nullopt, {}, {} },
        TextCase { "controlAlone", QStringLiteral("262144 - "), std::nullopt, {}, {} },
        TextCase { "altAlone", QStringLiteral("524288 - "), std::nullopt, {}, {} },
        TextCase { "superAlone", QStringLiteral("1048576 - "), std::nullopt, {}, {} },
        TextCase { "bareTypingKey", QStringLiteral("0 0 a"), std::nullopt, {}, {} },
        TextCase { "bareSpace", QStringLiteral("0 49  "), std::nullopt, {}, {} },
        TextCase { "bareF5", QStringLiteral("0 96 "), std::nullopt, {}, {} },
        TextCase { "ctrlEscape", QStringLiteral("262144 53 "), std::nullopt, {}, {} },
        TextCase { "ctrlQ", QStringLiteral("262144 12 q"), std::nullopt, {}, {} },
        TextCase { "rightCtrlQ", QStringLiteral("8388608 12 q"), std::nullopt, {}, {} },
        TextCase { "bothCtrlsQ", QStringLiteral("8650752 12 Q"), std::nullopt, {}, {} },
        TextCase { "ctrlQInTheQPositionOfANonLatinLayout", QStringLiteral("262144 12 \u0439"), std::nullopt, {}, {} },
        TextCase { "ctrlQOfALayoutWithQElsewhere", QStringLiteral("262144 0 q"), std::nullopt, {}, {} },
        TextCase { "altLeft", QStringLiteral("524288 123 "), std::nullopt, {}, {} },
        TextCase { "empty", QString(), std::nullopt, {}, {} }),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Each case is a small step from a refused one, so a rule that grows too wide fails here. Ctrl and
// Shift pass together though neither passes alone, and Ctrl+Left passes though Alt+Left does not.
// Ctrl+Q is refused for the character q at any key code and for a non-Latin character at key code
// 12, but the letter a at key code 12 is an ordinary Ctrl+A.
INSTANTIATE_TEST_SUITE_P(NextToTheRefused, ShortcutText,
    ::testing::Values(
        TextCase { "twoModifiers", QStringLiteral("393216 - "), Shortcut(control | shift, std::nullopt, {}),
            QStringLiteral("393216 - "), QStringLiteral("Ctrl+Shift") },
        TextCase { "ctrlShiftQ", QStringLiteral("393216 12 q"), Shortcut(control | shift, 12, QStringLiteral("q")),
            QStringLiteral("393216 12 q"), QStringLiteral("Ctrl+Shift+Q") },
        TextCase { "ctrlAOnTheQKeyOfAnotherLayout", QStringLiteral("262144 12 a"),
            Shortcut(control, 12, QStringLiteral("a")), QStringLiteral("262144 12 a"), QStringLiteral("Ctrl+A") },
        TextCase { "ctrlLeft", QStringLiteral("262144 123 "), Shortcut(control, 123, {}), QStringLiteral("262144 123 "),
            QStringLiteral("Ctrl+Left") }),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(Shortcut, FromARecordedKeyDownKeepsItsRecordableFlagsCodeAndCharacters)
{
    platform::KeyEvent event;
    event.keyCode = 0;
    // The last two bits are not recordable: 458753 goes in and 393216, Ctrl and Shift, is left.
    event.modifierFlags = control | shift | 0x10000 | 0x1;
    event.characters = QStringLiteral("a");
    const Shortcut shortcut = Shortcut::from(event);
    EXPECT_EQ(shortcut.rawValue(), QStringLiteral("393216 0 a"));
    EXPECT_EQ(shortcut, Shortcut(control | shift, 0, QStringLiteral("a")));
}

TEST(Shortcut, EqualsExactlyWhenTheStoredTextsAre)
{
    EXPECT_EQ(Shortcut(), Shortcut::standard());
    // The constructor masks the flags as well, so a shortcut built in code equals one that was
    // parsed.
    EXPECT_EQ(Shortcut(function | 0x10000, std::nullopt, {}), Shortcut::standard());
    // Key code 0 is a real key, the A of the cases above, so "no key" needs an empty optional and
    // is stored as "-".
    EXPECT_NE(Shortcut(function, std::nullopt, {}), Shortcut(function, 0, {}));
    EXPECT_NE(Shortcut(option, 49, QStringLiteral(" ")), Shortcut(option, 49, {}));
}

} // namespace
} // namespace veltrin
