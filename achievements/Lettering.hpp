#pragma once
// The board's text, drawn once into bitmaps that its layers show: the five
// faces of the board (Inter; digits monospaced where the face says so),
// single lines (the rising count), a card's number strip ("07" at the left,
// "NEW" at the right when new) and a card's title with its subtitle (one
// line and at most two, cut with an ellipsis). TextLine gives the metrics of
// one line of a face, where a locked card puts its placeholder bars.
//
// Contract
// - Main thread only: the cache is not locked.
// - Sizes are in points; a bitmap is drawn at ceil(size × scale) pixels,
//   ARGB32_Premultiplied, and `size` is the size it was asked for. A zero or
//   negative size gives no bitmap and caches nothing, so the next request
//   tries again.
// - A request whose key was drawn before answers the cached bitmap: the key
//   holds the text, face, colour, width, scale, appearance and accent (the
//   palette's key), so no stale bitmap is shown. The cache keeps one width
//   per card (number, style, mark and palette): a card shown at a new width
//   replaces its bitmap of the old one, so resizing the board does not grow
//   the cache.

#include "achievements/Achievement.hpp"
#include "achievements/CardStyle.hpp"
#include "ui/Palette.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

namespace veltrin {

class Lettering {
public:
    struct Face {
        enum class Kind { number, fresh, title, subtitle, count };
        Kind kind = Kind::title;
        double size = 0;

        [[nodiscard]] static Face number(double size) { return { Kind::number, size }; }
        // The "NEW" mark.
        [[nodiscard]] static Face fresh(double size) { return { Kind::fresh, size }; }
        [[nodiscard]] static Face title(double size) { return { Kind::title, size }; }
        [[nodiscard]] static Face subtitle(double size) { return { Kind::subtitle, size }; }
        // The count beside the section's title, at the callout size.
        [[nodiscard]] static Face count();

        // The face's font, its letter spacing set to kern().
        [[nodiscard]] QFont font() const;
        // Extra space after each character, in points.
        [[nodiscard]] double kern() const;
        // Whether its digits all take the same width.
        [[nodiscard]] bool monospacedDigits() const;
        // The face's name with its size, for keys.
        [[nodiscard]] QString name() const;
        // The height of one line of the face.
        [[nodiscard]] double spaceHeight() const;

        bool operator==(const Face&) const = default;
    };

    struct Drawn {
        QImage image;
        QSizeF size; // in points, as asked
    };

    // One line of `text`, sized to fit; nothing for an empty text.
    [[nodiscard]] static std::optional<Drawn> line(
        const QString& text, Face face, const QColor& color, double scale, bool dark);
    // A card's number strip, `width` points wide.
    [[nodiscard]] static std::optional<Drawn> head(
        const Achievement& achievement, const CardStyle& style, double width, const Palette& palette);
    // A card's title and subtitle centred in `width` points.
    [[nodiscard]] static std::optional<Drawn> words(
        const Achievement& achievement, const CardStyle& style, double width, const Palette& palette);

    // How many bitmaps the cache holds.
    [[nodiscard]] static qsizetype cached();
};

// The metrics of one line of Inter at `size` and `weight`.
struct TextLine {
    TextLine(double size, QFont::Weight weight);

    double barHeight = 0; // cap height + 2
    double barTop = 0; // from the top of the line to the top of a bar over the capitals
    double lineHeight = 0; // the full line height
};

} // namespace veltrin
