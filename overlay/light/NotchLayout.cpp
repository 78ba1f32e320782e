/*
 * Turns the notch size, text, badge and offer into geometry in canvas coordinates, with the notch
 * centred at the top. The constructor measures the label and the chin once; the edge and radius
 * functions then blend between sizes by the progress values they are given. light() runs a pose
 * through them and packs one NotchFrame, leaving pixel scale and overall opacity at 0.
 */
#include "overlay/light/NotchLayout.hpp"

#include "overlay/light/NotchMeasure.hpp"
#include "ui/Ease.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin {

// The parameters text, badge and offering are moved from, so later reads go through this->.
// Members are initialised in declaration order, so labelSize has to be declared after text.
NotchLayout::NotchLayout(QSizeF notch, QString text, std::optional<DictationCompletion::Badge> badge,
    std::optional<NotchOfferContent> offering)
    : notch(notch)
    , text(std::move(text))
    , badge(std::move(badge))
    , offering(std::move(offering))
    , labelSize(NotchMeasure::labelSize(this->text))
{
    double content = 0;
    if (this->badge)
        content = std::ceil(std::max(
            NotchMeasure::headingWidth(NotchMeasure::badgeHeading()), NotchMeasure::badgeLineWidth(*this->badge)));
    else if (this->offering)
        content = NotchMeasure::offerWidth(*this->offering);
    chinWidth = content > 0 ? std::max(notch.width(), content + 2 * chinPadding) : notch.width();
}

double NotchLayout::restingRadius() const
{
    return std::min(radius(), 11.0);
}

double NotchLayout::labelWidth() const
{
    return std::min(labelSize.width(), labelLimit);
}

double NotchLayout::rightCompleted() const
{
    return text.isEmpty() ? rightActivity() : radius() + labelWidth();
}

// How far a circle of the full radius cuts in at the label's top and bottom edges: radius 10 and
// height 12 give 10 − √(100 − 36) = 2. A label taller than the diameter gives the whole radius.
double NotchLayout::labelClearance() const
{
    const double r = radius();
    return r - std::sqrt(std::max(r * r - labelSize.height() * labelSize.height() / 4, 0.0));
}

QSizeF NotchLayout::canvas() const
{
    // Reserves labelLimit rather than the measured label, so a longer text does not widen this
    // term.
    const double side = std::max(activity(), radius() + labelLimit) + margin;
    return { notch.width() + 2 * side, notch.height() + chinHeight + margin };
}

double NotchLayout::left(double e) const
{
    return canvas().width() / 2 - notch.width() / 2 - e * activity();
}

// Two nested blends: l takes the width from rightActivity() to activity(), c takes that to
// rightCompleted(), and e scales the result. With e at 0 the edge is the notch's own, which is
// what right(0, 0, 0) stands for elsewhere.
double NotchLayout::right(double e, double c, double l) const
{
    const double a = rightActivity() + l * (activity() - rightActivity());
    return canvas().width() / 2 + notch.width() / 2 + e * (a + c * (rightCompleted() - a));
}

double NotchLayout::bottomRadius(double e, double k) const
{
    const double r = restingRadius() + e * (radius() - restingRadius());
    return r + k * (chinRadius - r);
}

QRectF NotchLayout::offerButton() const
{
    if (!offering)
        return {};
    const double b = NotchMeasure::offerButton(*offering);
    const double w = NotchMeasure::offerWidth(*offering);
    // The row is centred and the button ends where the row ends; 4 points above its 36 centre it
    // in the 44-point chin.
    return { canvas().width() / 2 + w / 2 - b, notch.height() + 4, b, 36 };
}

QRectF NotchLayout::cancelButton() const
{
    return { right(0, 0, 0), 0, activity(), notch.height() + 5 };
}

NotchFrame NotchLayout::light(const NotchPose& pose, const std::array<double, 4>& levels,
    const std::array<double, 4>& groups, double turns, double glyph, double disc, QSizeF size, double scale) const
{
    const double W = notch.width();
    const double H = notch.height();
    const double I = indicator();
    const double P = padding();
    const double A = activity();
    const double R = radius();
    const double CW = canvas().width();
    const double R0 = right(0, 0, 0);
    const double LW = labelWidth();
    const double K = labelClearance();
    const double E = pose.expansion, C = pose.completionProgress, L = pose.lock, Ch = pose.chin;
    const auto s = [](double t) { return ease::quintic(t); };
    const auto f = [](double v) { return float(v); };

    NotchFrame frame;
    // Half a sine wave: no lift at either end of the glint, 0.6 at its middle.
    const double k = 0.6 * std::sin(std::numbers::pi * pose.glint);
    frame.levels = { f(levels[0] + k), f(levels[1] + k), f(levels[2] + k), f(levels[3]) };

    const double xw = Ch * (chinWidth - W) / 2;
    const double bottom = H + chinHeight * Ch;
    // Completion draws only the left side back: E = 1 and C = 0.25 leave it at 0.75 of its reach.
    // The chin's extra width is split evenly between both sides.
    frame.geometry = { f(left(E * (1 - C)) - xw), f(right(E, C, L) + xw), f(bottom), f(pose.borderOpacity) };
    frame.corners = { f(bottomRadius(E * (1 - C), Ch)), f(bottomRadius(E, Ch)), f(margin), 0 };

    // The indicator square is snapped to whole pixels in view coordinates.
    const double ox = (size.width() - CW) / 2;
    const double xL = ox + left(0);
    const auto snap = [scale](double v) { return std::round(scale * v) / scale; };
    // Both edges are rounded rather than one edge and the size, so each lands on a pixel: at scale
    // 2, 10.3 becomes 10.5.
    const double x0 = snap(xL - I), x1 = snap(xL);
    const double y0 = snap(R - I / 2), y1 = snap(R + I / 2);
    const double w = x1 - x0, h = y1 - y0;
    // ox is taken off again because the frame holds canvas coordinates. Subtracting the floor
    // wraps negative turns too: −0.25 becomes 0.75.
    frame.dial = { f(x0 - ox + w / 2), f(y0 + h / 2), f(std::min(w, h)), f(turns - std::floor(turns)) };

    // The reveal starts when the opened width equals the indicator and ends P further out.
    const double leftReveal = s((E * (1 - C) * A - I) / P);
    frame.groups = { f(groups[0]), f(groups[1]), f(groups[2]), f(leftReveal) };

    // With L at 0 the lock stays hidden however far rightActivity() opens the edge.
    const double lockReveal = L > 0 ? s((right(E, 0, L) - R0 - I) / P) : 0.0;
    // At E = C = 1 the edge stands at R0 + R + LW, so the fraction reaches exactly 1.
    const double labelReveal = text.isEmpty() ? 1.0 : s((right(E, C, L) - R0 - LW - K) / (R - K));
    frame.marks = { f(lockReveal), f(glyph), f(disc), f(labelReveal) };

    frame.canvas = { f(CW), f(bottom + margin), 0, f(ox) };
    return frame;
}

// Glyph and disc share one square and the label starts at the same x, the notch's right edge;
// unlike the dial in light(), none is snapped to pixels.
std::array<NotchLayout::Mark, 3> NotchLayout::marks() const
{
    const double I = indicator();
    const double R0 = right(0, 0, 0);
    const double middle = notch.height() / 2;
    const QRectF square(R0, middle - I / 2, I, I);
    const double LW = labelWidth();
    const QRectF label(R0, middle - labelSize.height() / 2, LW, labelSize.height());
    return { { { Mark::Kind::glyph, square }, { Mark::Kind::disc, square }, { Mark::Kind::label, label } } };
}

} // namespace veltrin
