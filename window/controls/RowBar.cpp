/*
 * Maps four inputs to the place, length and opacity of the fill. Setters go through assign(), and
 * the outputs are recomputed from the inputs on each read, so no cached result can go stale.
 */
#include "window/controls/RowBar.hpp"

#include <algorithm>

namespace veltrin {
namespace {

constexpr double segment = 0.28; // of the track's width
constexpr double startsAt = -1.1; // segment lengths from the leading edge
constexpr double endsAt = 3.7;
constexpr double minimumFill = 4;
constexpr double stillWash = 0.35;

} // namespace

RowBar::Fill RowBar::fill(double width, std::optional<double> fraction, bool reduceMotion, double phase)
{
    if (fraction)
        return { 0, *fraction > 0 ? std::max(width * *fraction, minimumFill) : 0, 1, false };
    if (reduceMotion)
        return { 0, width, stillWash, false };
    const double length = segment * width;
    // At width 300 the segment is 84 long: phase 0 puts it at -92.4, phase 0.5 at 109.2 and phase
    // 1 at 310.8.
    return { length * (startsAt + (endsAt - startsAt) * phase), length, 1, true };
}

template <typename T> void RowBar::assign(T& field, const T& value)
{
    // One signal serves all the properties, so a repeated value must not emit it and wake every
    // binding.
    if (field == value)
        return;
    field = value;
    emit changed();
}

void RowBar::setWidth(double width)
{
    assign(m_width, width);
}

void RowBar::setFraction(const QVariant& fraction)
{
    bool isNumber = false;
    const double value = fraction.toDouble(&isNumber);
    const bool known = fraction.isValid() && !fraction.isNull() && isNumber;
    assign(m_fraction, known ? std::optional<double>(value) : std::nullopt);
}

void RowBar::setReduceMotion(bool on)
{
    assign(m_reduceMotion, on);
}

void RowBar::setPhase(double phase)
{
    assign(m_phase, phase);
}

} // namespace veltrin
