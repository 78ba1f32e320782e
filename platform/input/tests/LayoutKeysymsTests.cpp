#include "platform/input/LayoutKeysyms.hpp"

#include <QList>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

namespace veltrin::platform {
namespace {

// A layout's keymap in the text form a compositor hands its clients.
QByteArray keymapOf(const char* layout)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names { "evdev", "pc105", layout, "", "" };
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    QByteArray serialised(text ? text : "");
    free(text);
    if (keymap)
        xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return serialised;
}

TEST(LayoutKeysyms, ATextIsTypedOnlyWhenTheLayoutHoldsEveryCharacter)
{
    struct Case {
        const char* layout;
        QString text;
        bool typed;
    };
    const Case cases[] {
        { "us", QStringLiteral("Hello, World! (42) ~a_b|c"), true },
        { "us", QStringLiteral("two\tcolumns\nand a line"), true },
        { "us", QStringLiteral("café"), false },
        { "us", QStringLiteral("5 €"), false },
        { "us", QStringLiteral("thumbs 👍"), false },
        { "fr", QStringLiteral("café à 5 €"), true },
        { "fr", QStringLiteral("naïve ß"), false },
    };
    for (const Case& test : cases) {
        const auto keysyms = layoutKeysyms(test.text, keymapOf(test.layout));
        EXPECT_EQ(keysyms.has_value(), test.typed) << test.layout << ": " << test.text.toStdString();
        if (keysyms) {
            EXPECT_EQ(keysyms->size(), size_t(test.text.toUcs4().size())) << test.text.toStdString();
        }
    }
}

TEST(LayoutKeysyms, LineBreaksAndTabsAreTheirKeysAndCharactersTheirKeysyms)
{
    const auto keys = layoutKeysyms(QStringLiteral("A\n\t!"), keymapOf("us"));
    ASSERT_TRUE(keys);
    std::vector<uint32_t> keysyms;
    for (const LayoutKey& key : *keys)
        keysyms.push_back(key.keysym);
    EXPECT_EQ(keysyms, (std::vector<uint32_t> { XKB_KEY_A, XKB_KEY_Return, XKB_KEY_Tab, XKB_KEY_exclam }));
}

// The key of a keysym is known only where the compositor cannot press
// another for it, and it is plain only at its first level, with no modifier.
TEST(LayoutKeysyms, AKeysymOnOneKeyAndLevelNamesItsKey)
{
    struct Case {
        const char* layout;
        QString character;
        uint32_t key; // an xkb key code (evdev's + 8)
        bool plain;
    };
    const Case cases[] {
        { "us", QStringLiteral("a"), 38, true },
        // Shift's level of the same key.
        { "us", QStringLiteral("A"), 38, false },
        { "us", QStringLiteral("1"), 10, true },
        { "us", QStringLiteral("!"), 10, false },
        { "us", QStringLiteral(" "), 65, true },
        // Return: the keypad's Enter is a keysym of its own.
        { "us", QStringLiteral("\n"), 36, true },
        // On the first level of the 102nd key, and at Shift's level of the comma's.
        { "us", QStringLiteral("<"), 0, false },
        // AZERTY's A is on the Q key.
        { "fr", QStringLiteral("a"), 24, true },
        { "fr", QStringLiteral("1"), 10, false },
        // The level three key's, on the Q key.
        { "de", QStringLiteral("@"), 24, false },
    };
    for (const Case& test : cases) {
        const auto keys = layoutKeysyms(test.character, keymapOf(test.layout));
        ASSERT_TRUE(keys && keys->size() == 1) << test.layout << ": " << test.character.toStdString();
        EXPECT_EQ(keys->front().key, test.key) << test.layout << ": " << test.character.toStdString();
        EXPECT_EQ(keys->front().plain, test.plain) << test.layout << ": " << test.character.toStdString();
    }
}

TEST(LayoutKeysyms, NoKeymapOrOneThatDoesNotCompileTypesNothing)
{
    EXPECT_FALSE(layoutKeysyms(QStringLiteral("a"), {}));
    EXPECT_FALSE(layoutKeysyms(QStringLiteral("a"), "xkb_keymap { nonsense"));
}

} // namespace
} // namespace veltrin::platform
