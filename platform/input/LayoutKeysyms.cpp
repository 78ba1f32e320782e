#include "platform/input/LayoutKeysyms.hpp"

#include <QList>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <unordered_set>

namespace veltrin::platform {

namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// Every keysym the first layout of `keymap` types, at any level.
std::unordered_set<xkb_keysym_t> keysymsOf(xkb_keymap* keymap)
{
    std::unordered_set<xkb_keysym_t> keysyms;
    constexpr xkb_layout_index_t layout = 0;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &symbols);
            keysyms.insert(symbols, symbols + count);
        }
    }
    return keysyms;
}

xkb_keysym_t keysymOf(char32_t character)
{
    switch (character) {
    case U'\n':
    case U'\r':
        return XKB_KEY_Return;
    case U'\t':
        return XKB_KEY_Tab;
    default:
        return xkb_utf32_to_keysym(character);
    }
}

} // namespace

std::optional<std::vector<uint32_t>> layoutKeysyms(const QString& text, const QByteArray& keymap)
{
    if (keymap.isEmpty())
        return std::nullopt;
    const std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return std::nullopt;
    const QByteArray source = keymap; // a copy of its own, NUL-terminated
    const std::unique_ptr<xkb_keymap, KeymapDeleter> compiled(xkb_keymap_new_from_string(
        context.get(), source.constData(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!compiled)
        return std::nullopt;
    const auto onLayout = keysymsOf(compiled.get());
    std::vector<uint32_t> keysyms;
    const QList<uint> characters = text.toUcs4();
    keysyms.reserve(size_t(characters.size()));
    for (const uint character : characters) {
        const xkb_keysym_t keysym = keysymOf(char32_t(character));
        if (keysym == XKB_KEY_NoSymbol || !onLayout.contains(keysym))
            return std::nullopt;
        keysyms.push_back(keysym);
    }
    return keysyms;
}

} // namespace veltrin::platform
