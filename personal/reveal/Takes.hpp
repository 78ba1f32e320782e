#pragma once
// The layout of the reveal's takes screen: each example sentence of the
// report cut into pieces (plain words and fixes), grouped into units that
// never break across lines, measured, and broken into at most four lines;
// one font size for all sentences so that they fit the text area.
//
// Pure computation over texts and one text measure, handed in as a function
// (the drawing uses the same, TypeScale::width, so pills have the planned
// widths; tests hand in synthetic widths). Plain values, any thread.
//
// Offsets of the report count UTF-16 code units and are clamped to the text;
// a cut inside a surrogate pair leaves U+FFFD on both sides. The search for
// line breaks stops a line as soon as it passes the limit, and a sentence
// is no longer measured once it is wider than four full lines, so even a
// sentence of thousands of words is laid out at once; the result is the one
// the full search gives.

#include "personal/ModelReport.hpp"

#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace veltrin {

namespace Takes {

struct Piece {
    QString word; // a plain word without whitespace; empty for a fix
    QString from; // a fix's old text, trimmed; else empty
    QString to; // a fix's new text, trimmed; else empty
    int n = 0; // a fix's ordinal in its sentence, from 0
    bool fix = false;
    bool glue = false; // in the unit of the piece before it
    bool bound = false; // a space before it, inside its unit

    bool operator==(const Piece&) const = default;
};

// A half-open range of unit indices.
struct Range {
    int from;
    int to;
    bool operator==(const Range&) const = default;
};

struct Take {
    std::vector<std::vector<Piece>> units; // each non-empty, in text order
    std::vector<Range> lines; // cover the units in order; empty until planned
    int fixes = 0;

    bool operator==(const Take&) const = default;

    [[nodiscard]] static Take from(const ModelReport::Example& example);
    // The text of units `range` when none holds a fix: each unit's words,
    // a bound piece after one space, the units joined by one space.
    [[nodiscard]] std::optional<QString> plain(Range range) const;
};

// All in points, for one font size.
struct Metrics {
    double size; // of the sentences
    double lh; // line height
    double ph; // height of a fix's pills
    double pp; // horizontal padding in a pill
    double aw; // side of the arrow between old and new text
    double space; // width of a no-break space

    bool operator==(const Metrics&) const = default;
};

struct Plan {
    std::vector<Take> takes; // with fixes and lines, in example order
    Metrics metrics;
};

// Width of `text` at `size` in `weight` with letter spacing `kern`.
using Measure = std::function<double(const QString& text, double size, QFont::Weight weight, double kern)>;

// The screen's measure: TypeScale::width.
[[nodiscard]] Measure measure();

[[nodiscard]] Plan plan(const std::vector<ModelReport::Example>& examples, const Measure& measure);

// The lines of units of `widths` with `gap` between neighbours and at
// most `limit` per line; none when the sentence cannot be laid out.
[[nodiscard]] std::optional<std::vector<Range>> split(const std::vector<double>& widths, double gap, double limit);

// The metrics of font size `size`, the space measured.
[[nodiscard]] Metrics metrics(double size, const Measure& measure);
// The width of `unit` with `metrics`.
[[nodiscard]] double width(const std::vector<Piece>& unit, const Metrics& metrics, const Measure& measure);

inline constexpr std::array<double, 4> sizes { 20, 19, 18, 17 }; // tried in this order
inline constexpr double lineLimit = 500;
inline constexpr double heightLimit = 201;
inline constexpr double reserved = 24; // of the height
inline constexpr int mostLines = 4;
inline constexpr double pillMinimum = 36;
inline constexpr double arrowGap = 0.32; // × size
inline constexpr double kern = -0.2;

} // namespace Takes

} // namespace veltrin
