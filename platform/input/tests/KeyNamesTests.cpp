/*
 * Checks how a shortcut reads as text, from its modifier flags, an optional key code and the
 * character the key types. Each case runs through one test body, which compares the whole text and
 * the list of names behind it with the same expected string. A separate test asks for single key
 * names by code, with a character that must not be used.
 */
#include "platform/input/KeyNames.hpp"

#include "platform/input/KeyEvent.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

using namespace ModifierFlags;

// An empty keyCode stands for modifiers held alone; 0 could not, being a key code itself. The name
// becomes part of the test's name, so it must be unique and hold only letters and digits.
struct NameCase {
    const char* name;
    quint64 modifiers;
    std::optional<quint16> keyCode;
    QString character;
    QString display;
};

class KeyNamesOfAShortcut : public ::testing::TestWithParam<NameCase> { };

TEST_P(KeyNamesOfAShortcut, ReadAsADesktopShortcutEditorPrintsThem)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(KeyNames::display(c.modifiers, c.keyCode, c.character), c.display);
    // With no names at all the join is an empty string, which Qt compares equal to the null
    // QString() that the last case expects.
    EXPECT_EQ(KeyNames::names(c.modifiers, c.keyCode, c.character).join(u'+'), c.display);
}

// The order of the names is fixed, whatever order the flags are combined in. A name known for the
// key code wins over the character: 36 with "\r" reads Return, while 47 has no name and so shows
// its character in upper case.
INSTANTIATE_TEST_SUITE_P(Cases, KeyNamesOfAShortcut,
    ::testing::Values(NameCase { "functionAlone", function, std::nullopt, {}, QStringLiteral("Right Ctrl") },
        NameCase { "everyModifierInReadingOrder", command | shift | option | control | function, std::nullopt, {},
            QStringLiteral("Right Ctrl+Ctrl+Alt+Shift+Super") },
        NameCase { "functionBeforeAnArrowStays", function, 123, {}, QStringLiteral("Right Ctrl+Left") },
        NameCase { "controlAltD", control | option, 2, QStringLiteral("d"), QStringLiteral("Ctrl+Alt+D") },
        NameCase { "superInsert", command, 114, {}, QStringLiteral("Super+Insert") },
        NameCase { "forwardDeleteIsDelete", shift, 117, {}, QStringLiteral("Shift+Delete") },
        NameCase { "pageDown", control, 121, {}, QStringLiteral("Ctrl+Page Down") },
        NameCase { "returnByName", command, 36, QStringLiteral("\r"), QStringLiteral("Super+Return") },
        NameCase { "backspace", option, 51, QStringLiteral("\b"), QStringLiteral("Alt+Backspace") },
        NameCase { "space", option, 49, QStringLiteral(" "), QStringLiteral("Alt+Space") },
        NameCase { "f20", control, 90, {}, QStringLiteral("Ctrl+F20") },
        NameCase { "otherKeysAreTheirCharacterUpperCased", control, 47, QStringLiteral("\u00e9"),
            QStringLiteral("Ctrl+\u00c9") },
        NameCase { "unknownFlagsAreNotNamed", 0x10000 | option, 49, QStringLiteral(" "), QStringLiteral("Alt+Space") },
        // A key with neither a name nor a character reads as the modifiers alone.
        NameCase { "aKeyWithoutNameOrCharacter", command, 47, {}, QStringLiteral("Super") },
        NameCase { "aKeyWithoutNameOrCharacterAndNoModifier", 0, 47, {}, QString() }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(KeyNames, EveryArrowAndFunctionKeyHasItsName)
{
    // The codes don't follow the keys' numbering: F1 is 122, F12 is 111 and F13 is 105, so a name
    // can't be reckoned from its code.
    const std::pair<quint16, const char*> keys[]
        = { { 123, "Left" }, { 124, "Right" }, { 125, "Down" }, { 126, "Up" }, { 115, "Home" }, { 119, "End" },
              { 116, "Page Up" }, { 48, "Tab" }, { 122, "F1" }, { 111, "F12" }, { 105, "F13" } };
    // The "x" is a decoy: a code whose name was missing would fall back to the character and fail
    // the comparison.
    for (const auto& [code, name] : keys)
        EXPECT_EQ(KeyNames::key(code, QStringLiteral("x")), QString::fromLatin1(name)) << code;
}

} // namespace
} // namespace veltrin::platform
