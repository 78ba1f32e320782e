#include "platform/input/LayoutKeysyms.hpp"

#include <QList>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <unordered_map>

namespace veltrin::platform {

namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

constexpr xkb_layout_index_t layout = 0;
// The compositors look a keysym up among the keys X11 can name: one on a
// higher code (the Euro key of evdev's keymaps) is dropped.
constexpr xkb_keycode_t highestKey = 255;

// The modifiers a keyboard of `keymap` can hold down: those its Shift and
// level three keys set (a keysym at a level no key reaches is dropped).
xkb_mod_mask_t reachableModifiers(xkb_keymap* keymap)
{
    xkb_mod_mask_t reachable = 0;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        const xkb_keysym_t* symbols = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols) != 1)
            continue;
        const xkb_keysym_t symbol = symbols[0];
        if (symbol != XKB_KEY_Shift_L && symbol != XKB_KEY_Shift_R && symbol != XKB_KEY_ISO_Level3_Shift
            && symbol != XKB_KEY_Mode_switch)
            continue;
        const std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap));
        if (!state)
            continue;
        xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
        reachable |= xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
    }
    return reachable;
}

// Where a keysym is on the first layout of `keymap`.
struct Places {
    bool reached = false; // at a level its keys reach, on a key up to highestKey
    int count = 0; // the keys and levels that carry it, on any key
    xkb_keycode_t key = 0; // the key that carries it, when count is 1
    bool plain = false; // the key's first level, with no modifier held
};

std::unordered_map<xkb_keysym_t, Places> placesOf(xkb_keymap* keymap)
{
    const xkb_mod_mask_t reachable = reachableModifiers(keymap);
    std::unordered_map<xkb_keysym_t, Places> places;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            xkb_mod_mask_t masks[16] {};
            const size_t count = xkb_keymap_key_get_mods_for_level(keymap, key, layout, level, masks, std::size(masks));
            const bool reached
                = key <= highestKey && (level == 0 || std::any_of(masks, masks + count, [&](xkb_mod_mask_t mask) {
                      return (mask & ~reachable) == 0;
                  }));
            const bool plain
                = level == 0 && std::any_of(masks, masks + count, [](xkb_mod_mask_t mask) { return mask == 0; });
            const xkb_keysym_t* symbols = nullptr;
            const int found = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &symbols);
            for (int symbol = 0; symbol < found; ++symbol) {
                Places& place = places[symbols[symbol]];
                place.reached = place.reached || reached;
                if (++place.count == 1 && key <= highestKey) {
                    place.key = key;
                    place.plain = plain;
                } else {
                    place.key = 0;
                    place.plain = false;
                }
            }
        }
    }
    return places;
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

std::optional<std::vector<LayoutKey>> layoutKeysyms(const QString& text, const QByteArray& keymap)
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
    const auto places = placesOf(compiled.get());
    std::vector<LayoutKey> keys;
    const QList<uint> characters = text.toUcs4();
    keys.reserve(size_t(characters.size()));
    for (const uint character : characters) {
        const xkb_keysym_t keysym = keysymOf(char32_t(character));
        const auto place = places.find(keysym);
        if (keysym == XKB_KEY_NoSymbol || place == places.end() || !place->second.reached)
            return std::nullopt;
        keys.push_back({ keysym, place->second.key, place->second.plain });
    }
    return keys;
}

} // namespace veltrin::platform
