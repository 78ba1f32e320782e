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
    const auto keysyms = layoutKeysyms(QStringLiteral("A\n\t!"), keymapOf("us"));
    ASSERT_TRUE(keysyms);
    EXPECT_EQ(*keysyms, (std::vector<uint32_t> { XKB_KEY_A, XKB_KEY_Return, XKB_KEY_Tab, XKB_KEY_exclam }));
}

TEST(LayoutKeysyms, NoKeymapOrOneThatDoesNotCompileTypesNothing)
{
    EXPECT_FALSE(layoutKeysyms(QStringLiteral("a"), {}));
    EXPECT_FALSE(layoutKeysyms(QStringLiteral("a"), "xkb_keymap { nonsense"));
}

} // namespace
} // namespace veltrin::platform
