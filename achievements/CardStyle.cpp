/*
 * Defines the two shared card styles and a hash that lets a style serve as a key in Qt's hash
 * containers.
 */
#include "achievements/CardStyle.hpp"

namespace veltrin {

const CardStyle CardStyle::large { .spot = 146,
    .emoji = 76,
    .outline = 92,
    .title = 15,
    .subtitle = 12,
    .gap = 3,
    .bars = { 96, 130, 90 },
    .reach = 6,
    .damping = 18,
    .number = 10.5,
    .fresh = 9.5,
    .inset = 14,
    .top = 13,
    .dash = 1.75 };

const CardStyle CardStyle::regular { .spot = 92,
    .emoji = 48,
    .outline = 64,
    .title = 12.5,
    .subtitle = 10.5,
    .gap = 1,
    .bars = { 64, 84, 58 },
    .reach = 8,
    .damping = 17,
    .number = 9,
    .fresh = 8.5,
    .inset = 11,
    .top = 10,
    .dash = 1.5 };

size_t qHash(const CardStyle& s, size_t seed) noexcept
{
    // Covers every field that operator== compares. Add new fields here too, or styles that differ
    // only in them will collide.
    return qHashMulti(seed, s.spot, s.emoji, s.outline, s.title, s.subtitle, s.gap, s.bars[0], s.bars[1], s.bars[2],
        s.reach, s.damping, s.number, s.fresh, s.inset, s.top, s.dash);
}

} // namespace veltrin
