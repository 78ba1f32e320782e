#include "lipreading/MouthMotion.hpp"

#include <cmath>

namespace veltrin {

namespace {

constexpr double frameStep = 0.04; // seconds, one frame at 25 per second
// Frames further apart than this carry no motion.
constexpr double longestStep = 0.2;
// The change per frame that brings a band's target to one half.
constexpr std::array<double, 3> scales { 0.6, 0.4, 0.3 };
constexpr double rising = 0.5;
constexpr double falling = 0.8;

double distance(QPointF p, QPointF q)
{
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

// Opening, width and thickness of the lips in units of a face whose eyes are 88 / 1.62087 apart.
std::array<double, 3> measure(const Face& face)
{
    const auto& l = face.lips;
    const double u = 88 / (1.62087 * face.eyeSpan);
    const double opening = (u * distance(l[13], l[19]) + u * distance(l[14], l[18]) + u * distance(l[15], l[17])) / 6;
    const double width = u * distance(l[0], l[6]) * 0.5;
    const double thickness = (u * distance(l[3], l[14]) + u * distance(l[9], l[18])) * 0.5;
    return { opening, width, thickness };
}

} // namespace

ActivityBands::Bands MouthMotion::read(const std::optional<Face>& face, double time)
{
    const double dt = m_timestamp ? time - *m_timestamp : frameStep;
    if (!(dt > 0))
        return m_bands;
    m_timestamp = time;
    std::optional<std::array<double, 3>> measured;
    if (face && face->eyeSpan > 0)
        measured = measure(*face);
    ActivityBands::Bands target = ActivityBands::silence;
    if (measured && m_previous && dt <= longestStep) {
        for (std::size_t i = 0; i < target.size(); ++i) {
            const double v = ((*measured)[i] - (*m_previous)[i]) * frameStep / dt / scales[i];
            target[i] = v * v / (v * v + 1);
        }
    }
    m_previous = measured;
    for (std::size_t i = 0; i < m_bands.size(); ++i) {
        const double keep = m_bands[i] < target[i] ? rising : falling;
        m_bands[i] += (target[i] - m_bands[i]) * (1 - std::pow(keep, dt / frameStep));
    }
    return m_bands;
}

} // namespace veltrin
