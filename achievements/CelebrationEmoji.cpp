/*
 * Maps each celebration emoji to its stored name and back, and to its text, through two constant
 * tables whose entries stand in the enumeration's declaration order.
 */
#include "achievements/CelebrationEmoji.hpp"

#include "schemas/StoredEnumeration.hpp"

namespace veltrin::celebration {

namespace {

// Stored: the names of the animations and of the cached sheets.
constexpr StoredRawValues<CelebrationEmoji, 13> rawValues { { u"hatching-chick", u"speaking-head", u"compass",
    u"studio-microphone", u"seedling", u"fire", u"heart-on-fire", u"performing-arts", u"medal", u"parrot", u"shushing",
    u"books", u"party" } };

// Indexed by the case's number, so a new case needs its entry at the same place here. U+FE0F asks
// for the colour form, and U+200D joins heart and fire into one emoji.
constexpr std::array<std::u32string_view, 13> symbols { U"\U0001F423", U"\U0001F5E3\uFE0F", U"\U0001F9ED",
    U"\U0001F399\uFE0F", U"\U0001F331", U"\U0001F525", U"\u2764\uFE0F\u200D\U0001F525", U"\U0001F3AD", U"\U0001F3C5",
    U"\U0001F99C", U"\U0001F92B", U"\U0001F4DA", U"\U0001F389" };

} // namespace

QString rawValue(CelebrationEmoji emoji)
{
    return rawValues.rawValue(emoji);
}

std::optional<CelebrationEmoji> from(QStringView rawValue)
{
    return rawValues.from(rawValue);
}

QString symbol(CelebrationEmoji emoji)
{
    const std::u32string_view scalars = symbols[std::size_t(emoji)];
    return QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
}

} // namespace veltrin::celebration
