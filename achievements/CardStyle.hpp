#pragma once
// The metrics of the board's two card sizes, in points: the regular cards of
// the grid and the one large preview card of the showcase. `large` and
// `regular` are the only styles in use. Plain value.

#include <QHashFunctions>

#include <array>

namespace veltrin {

struct CardStyle {
    double spot = 0; // height of the sticker area at the top; the title starts below it
    double emoji = 0; // the sticker's side, as StickerArt::frame takes it
    double outline = 0; // side of a locked card's dashed square
    double title = 0; // title font size
    double subtitle = 0; // subtitle font size
    double gap = 0; // between the title line and the subtitle
    std::array<double, 3> bars {}; // placeholder bars: title, first and second subtitle line
    double reach = 0; // greatest tilt, degrees
    double damping = 0; // of the card's springs
    double number = 0; // number font size
    double fresh = 0; // "NEW" font size
    double inset = 0; // horizontal inset of the number and "NEW"
    double top = 0; // top of the number strip
    double dash = 0; // line width of the dashed outline

    static const CardStyle large;
    static const CardStyle regular;

    bool operator==(const CardStyle&) const = default;
};

[[nodiscard]] size_t qHash(const CardStyle& style, size_t seed = 0) noexcept;

} // namespace veltrin
