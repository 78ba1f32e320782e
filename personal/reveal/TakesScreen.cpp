/*
 * Turns the screen time and the still flag into the opacities, shifts and progress values that
 * TakesView paints. take() and local() split the time into a take and the seconds within it; fade,
 * lines, fixes and counter build on local(), while the mark and the title run once on the
 * undivided time. Nothing computed is stored, so readers ask again after changed().
 */
#include "personal/reveal/TakesScreen.hpp"

#include "personal/reveal/Bezier.hpp"
#include "ui/Ease.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace veltrin {

namespace {

constexpr Bezier rise(0.2, 0.8, 0.2, 1.0);
constexpr Bezier pop(0.2, 0.9, 0.3, 1.12);

double clamp(double x)
{
    return ease::clamp(x);
}

} // namespace

TakesScreen::TakesScreen(Takes::Plan plan, Ink ink, QObject* parent)
    : QObject(parent)
    , m_plan(std::move(plan))
    , m_ink(std::move(ink))
{
    assert(!m_plan.takes.empty());
}

void TakesScreen::setInk(Ink ink)
{
    m_ink = std::move(ink);
    emit changed();
}

void TakesScreen::setT(double t)
{
    if (t == m_t)
        return;
    m_t = t;
    emit changed();
}

void TakesScreen::setStill(bool still)
{
    if (still == m_still)
        return;
    m_still = still;
    emit changed();
}

int TakesScreen::take() const
{
    // During the lead the quotient is below 0 and is held at 0, so the first take shows. At t = 10
    // it is floor(9.74 / 4.8) = 2, which with two takes gives index 0. The finite check keeps
    // infinity and NaN out of the integer cast.
    const double cycles = std::floor((m_t - lead) / period);
    const qint64 k = std::isfinite(cycles) ? qint64(std::max(0.0, cycles)) : 0;
    return int(k % qint64(m_plan.takes.size()));
}

double TakesScreen::local() const
{
    if (m_still)
        return period - leave;
    const double cycles = std::floor((m_t - lead) / period);
    return m_t - lead - period * std::max(0.0, cycles);
}

double TakesScreen::fade() const
{
    return m_still ? 1 : 1 - ease::ease((local() - (period - leave)) / leave);
}

double TakesScreen::lineOpacity(int line) const
{
    return clamp(3.4 * (local() - 0.06 * line));
}

double TakesScreen::lineShift(int line) const
{
    return (1 - rise(2 * (local() - 0.06 * line))) * 10;
}

TakesScreen::Fix TakesScreen::fix(const Takes::Piece& piece) const
{
    // A piece with n = 2 starts at 0.62 + 0.4 = 1.02 s: its strike runs from 1.06 to 1.26 s, its
    // new text from 1.16 to 1.52 s.
    const double x = local() - 0.62 - 0.2 * piece.n;
    // Without an old text to strike first, the new one wipes in at once.
    const double h = piece.from.isEmpty() ? ease::out(x / 0.36, 3) : ease::out((x - 0.14) / 0.36, 3);
    return { ease::ease(x / 0.22), h, ease::ease((x - 0.04) / 0.2) };
}

TakesScreen::Stroke TakesScreen::stroke(int i) const
{
    const double m = m_still ? settled : m_t;
    const double a = (m - 0.04 - 0.06 * i) / 0.46;
    const double c = pop(a);
    return { ease::lerp(0.35, 1, c), ease::lerp(0.6, 1, c), clamp(3 * a) };
}

double TakesScreen::titleOpacity() const
{
    return clamp(1.7 * ((m_still ? settled : m_t) - 0.1) / 0.6);
}

double TakesScreen::titleShift() const
{
    return (1 - rise(((m_still ? settled : m_t) - 0.1) / 0.6)) * 14;
}

double TakesScreen::titleSpacing() const
{
    // The 52 is the font size paintTitle() uses, so the spacing tightens from -0.624 to -1.612
    // points.
    return 52 * ease::lerp(-0.012, -0.031, rise(((m_still ? settled : m_t) - 0.1) / 0.6));
}

double TakesScreen::counterOpacity() const
{
    const int fixes = shown().fixes;
    // With three fixes the counter starts at 0.62 + 0.4 + 0.6 = 1.62 s. counterShift() repeats
    // this clock, so change both together.
    const double y = (local() - (0.62 + 0.2 * std::max(fixes - 1, 0) + 0.6)) / 0.42;
    return fade() * clamp(1.7 * y);
}

double TakesScreen::counterShift() const
{
    const int fixes = shown().fixes;
    const double y = (local() - (0.62 + 0.2 * std::max(fixes - 1, 0) + 0.6)) / 0.42;
    return (1 - rise(y)) * 6;
}

QString TakesScreen::counterText() const
{
    return shown().fixes == 1 ? QStringLiteral(" mistake fixed") : QStringLiteral(" mistakes fixed");
}

double TakesScreen::blockHeight() const
{
    // The 32 equals counterGap plus counterHeight in TakesView.cpp. Counting the first take's
    // lines keeps the title still when a take has more or fewer.
    return m_plan.metrics.lh * double(m_plan.takes.front().lines.size()) + 32;
}

} // namespace veltrin
