#pragma once
// The geometry of one showing of the notch, from which the light, the chin
// views and the button panels take their measures. All values are points in
// the canvas: origin at its top-left corner, y down, the notch centred
// horizontally and touching the top edge. Screens here have no camera
// housing, so `notch` is the drawn notch of the screen.
//
// The constructor measures the label and the chin with NotchMeasure, so it
// runs on the main thread; everything else is pure and may run anywhere (the
// painter calls light() on its own thread for every frame, without
// allocating). Equality compares all six fields.

#include "dictation/Dictation.hpp"
#include "overlay/light/NotchFrame.hpp"
#include "overlay/light/NotchOfferContent.hpp"
#include "overlay/light/NotchPose.hpp"

#include <QMetaType>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace veltrin {

struct NotchLayout {
    QSizeF notch; // width W and height H of the screen's notch
    QString text; // the label right of the notch after a take ("Copied"); empty for none
    std::optional<DictationCompletion::Badge> badge; // the chin's celebration; wins over an offer
    std::optional<NotchOfferContent> offering; // the chin's offer
    QSizeF labelSize; // measured size of `text`; zero when empty
    double chinWidth = 0; // width the chin needs for its content, at least W

    static constexpr double labelLimit = 240; // widest label; the canvas leaves this room each side
    static constexpr double chinHeight = 44;
    static constexpr double chinPadding = 18; // each side of the chin's content
    static constexpr double chinRadius = 16; // bottom corners when the chin is out
    static constexpr double margin = 24; // around the shape, in the canvas and the shaded box

    NotchLayout() = default;
    NotchLayout(QSizeF notch, QString text, std::optional<DictationCompletion::Badge> badge = {},
        std::optional<NotchOfferContent> offering = {});

    [[nodiscard]] double radius() const { return notch.height() * 0.5; }
    [[nodiscard]] double restingRadius() const;
    [[nodiscard]] double indicator() const { return notch.height() * 0.625; } // the activity square
    [[nodiscard]] double padding() const { return (notch.height() - indicator()) * 0.5; }
    // How far the grown notch reaches left of the bare one (and right once locked).
    [[nodiscard]] double activity() const { return indicator() + padding(); }
    [[nodiscard]] double rightActivity() const { return radius() - restingRadius(); }
    [[nodiscard]] double labelWidth() const;
    [[nodiscard]] double rightCompleted() const;
    [[nodiscard]] double labelClearance() const;
    [[nodiscard]] QSizeF canvas() const;

    // The animated edges: e expansion, c completion, l lock, k chin, each 0…1.
    [[nodiscard]] double left(double e) const;
    [[nodiscard]] double right(double e, double c, double l) const;
    [[nodiscard]] double bottomRadius(double e, double k) const;

    // The offer's button at the right end of its lines; zero without an offer.
    [[nodiscard]] QRectF offerButton() const;
    // The strip right of the bare notch where the cancel cross shows.
    [[nodiscard]] QRectF cancelButton() const;

    // Every geometric lane of a frame for `pose` in a view of `size` at
    // `scale` pixels per point; accent, ring, corners.w and canvas.z stay 0
    // for the painter. `levels` and `groups` are the animated bars and
    // groups, `turns` the dial's total turns, `glyph` and `disc` the cross's
    // opacities.
    [[nodiscard]] NotchFrame light(const NotchPose& pose, const std::array<double, 4>& levels,
        const std::array<double, 4>& groups, double turns, double glyph, double disc, QSizeF size, double scale) const;

    // The three pictures of the marks image, in its byte order, framed in
    // canvas points on the notch's vertical middle right of its resting
    // right edge: the cross glyph, the disc behind it, the label.
    struct Mark {
        enum class Kind { glyph, disc, label };
        Kind kind;
        QRectF frame;
    };
    [[nodiscard]] std::array<Mark, 3> marks() const;
    // The cross glyph's size in pixels of type (per point of the canvas).
    [[nodiscard]] double glyphSize() const { return 0.4 * indicator(); }

    friend bool operator==(const NotchLayout&, const NotchLayout&) = default;
};

} // namespace veltrin

Q_DECLARE_METATYPE(veltrin::NotchLayout)
