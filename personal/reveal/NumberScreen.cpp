/*
 * Turns a report and one screen time into the values the number screen draws. The getters compute
 * afresh from the time, with no state carried between frames, so times may be set in any order.
 * Slide, label and outline are timed from start(), while the count and the personal slab's
 * shrinking both begin at 0.56 s.
 */
#include "personal/reveal/NumberScreen.hpp"

#include "ui/Ease.hpp"

#include <algorithm>

namespace veltrin {

namespace {

// Mistakes per 1,000 words, clamped to 0…1000, rounded half away from zero.
int perThousand(double rate)
{
    return int(std::round(ease::clamp(rate * 1000, 0, 1000)));
}

// The second at which a slab sets off: 0.04 for slab 0, 0.12 for slab 1.
double start(int slab)
{
    return 0.04 + 0.08 * slab;
}

} // namespace

NumberScreen::NumberScreen(ModelReport report, Ink ink, QObject* parent)
    : QObject(parent)
    , m_report(std::move(report))
    , m_ink(std::move(ink))
{
}

void NumberScreen::setInk(Ink ink)
{
    m_ink = std::move(ink);
    emit changed();
}

void NumberScreen::setT(double t)
{
    if (t == m_t)
        return;
    m_t = t;
    emit changed();
}

QString NumberScreen::headline() const
{
    return QString::number(m_report.fewer()) + u'%';
}

int NumberScreen::before() const
{
    return perThousand(m_report.baseWer);
}

int NumberScreen::after() const
{
    return perThousand(m_report.wer);
}

int NumberScreen::count() const
{
    const double p = ease::out((m_t - 0.12 - 0.44) / 0.8, 2.4);
    return int(std::round(p * (after() - before()) + before()));
}

double NumberScreen::target() const
{
    // With 50 before and 30 after: 176 × 30 / 50 = 105.6. The min stops a worse personal rate from
    // growing the slab, and the max avoids dividing by zero.
    return tall * double(std::min(before(), after())) / double(std::max(before(), 1));
}

double NumberScreen::height() const
{
    const double f = ease::clamp((m_t - 0.12 - 0.44) / 0.56);
    // g goes from 0 at f = 0 to 1 at f = 1, peaking near 1.06 at f ≈ 0.62: that is the overshoot.
    const double g = 1 + 2.3 * std::pow(f - 1, 3) + 1.3 * std::pow(f - 1, 2);
    return tall + (target() - tall) * g;
}

double NumberScreen::shift(int slab) const
{
    // The full travel puts either slab's left corner 74 points beyond the area's right edge.
    const double travel = width - centres[std::size_t(slab)] + 60 + side * halfRoot3 + 14;
    return (1 - ease::out(2 * (m_t - start(slab)), 4)) * travel;
}

double NumberScreen::label(int slab) const
{
    return ease::ease((m_t - start(slab) - 0.175) / 0.3);
}

double NumberScreen::ghost(int slab) const
{
    // For slab 1 this starts at 0.56 s, just as height() begins to shrink.
    return ease::ease((m_t - start(slab) - 0.44) / 0.16);
}

} // namespace veltrin
