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

// A key is plain only where the compositor cannot press it otherwise: at its
// first level, with no modifier held, and the only place of its keysym.
TEST(LayoutKeysyms, OnlyAKeysymOnOneKeysFirstLevelIsPlain)
{
    struct Case {
        const char* layout;
        QString character;
        uint32_t plainKey; // an xkb key code (evdev's + 8)
    };
    const Case cases[] {
        { "us", QStringLiteral("a"), 38 }, { "us", QStringLiteral("A"), 0 }, // Shift
        { "us", QStringLiteral("1"), 10 }, { "us", QStringLiteral("!"), 0 }, { "us", QStringLiteral(" "), 65 },
        { "us", QStringLiteral("\n"), 36 }, // Return; the keypad's Enter is a keysym of its own
        // On the first level of the 102nd key, and at Shift's level of the comma's.
        { "us", QStringLiteral("<"), 0 }, { "fr", QStringLiteral("a"), 24 }, // AZERTY's A is on the Q key
        { "fr", QStringLiteral("1"), 0 }, { "fr", QStringLiteral("€"), 0 }, // the level three key
    };
    for (const Case& test : cases) {
        const auto keys = layoutKeysyms(test.character, keymapOf(test.layout));
        ASSERT_TRUE(keys && keys->size() == 1) << test.layout << ": " << test.character.toStdString();
        EXPECT_EQ(keys->front().plainKey, test.plainKey) << test.layout << ": " << test.character.toStdString();
    }
}

TEST(LayoutKeysyms, NoKeymapOrOneThatDoesNotCompileTypesNothing)
{
    EXPECT_FALSE(layoutKeysyms(QStringLiteral("a"), {}));
    EXPECT_FALSE(layoutKeysyms(QStringLiteral("a"), "xkb_keymap { nonsense"));
}

} // namespace
} // namespace veltrin::platform
