#pragma once
// The layout of the reveal's words screen: up to eight learned words, most
// frequent first, in one or two columns of rows (the old spelling, an arrow,
// a pill with the new spelling) that fit 560 points. Candidates go from the
// widest word limit (220 points) down to 90 in steps of 10, the larger size
// preset first at each limit; the first that fits wins, so long words are
// dropped before the text shrinks further.
//
// Pure computation over one text measure handed in as a function (the
// drawing uses the same, TypeScale::width without kern); each word is
// measured once per preset, whatever the number of candidates. Plain values,
// any thread.

#include "personal/ModelReport.hpp"

#include <QFont>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace veltrin {

namespace Words {

// A size preset, in points.
struct Size {
    double hf; // the old spelling before the arrow
    double pf; // the text in the pill
    double ph; // the pill's and the row's height
    double pad; // between the pill's leading edge and its text
    double ar; // the arrow's slot
    double ai; // the arrow's side
    double gap; // between the rows of a column

    bool operator==(const Size&) const = default;
};

// One row, measured at a preset.
struct Pair {
    ModelReport::Word word;
    double hw; // the old spelling at hf, regular
    double xw; // the pill around the old spelling: 2 pad + its width at pf, medium
    double yw; // the pill around the new spelling: 2 pad + its width at pf, semibold

    bool operator==(const Pair&) const = default;
};

struct Plan {
    Size size;
    double gap; // between the columns
    std::vector<std::vector<Pair>> columns; // one or two, top to bottom
    std::vector<double> hw; // per column: its widest old spelling
    std::vector<double> pw; // per column: its widest new pill

    bool operator==(const Plan&) const = default;
};

// Width of `text` at `size` in `weight`.
using Measure = std::function<double(const QString& text, double size, QFont::Weight weight)>;

// The screen's measure: TypeScale::width without kern.
[[nodiscard]] Measure measure();

// None when no candidate fits (an empty vocabulary included).
[[nodiscard]] std::optional<Plan> plan(const std::vector<ModelReport::Word>& vocabulary, const Measure& measure);

inline constexpr std::array<Size, 2> presets { {
    { 15, 17, 36, 12, 30, 13, 12 },
    { 14, 16, 34, 11, 28, 12, 10 },
} };
inline constexpr std::array<double, 3> columnGaps { 52, 44, 36 };
inline constexpr double widest = 560; // the grid
inline constexpr int most = 8; // rows

} // namespace Words

} // namespace veltrin
