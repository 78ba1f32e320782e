// The settle operations of the mouth crops: a take's anchor track freed of
// jumps, with its gaps carried and filled and its shape smoothed over time.

#include "lipreading/MouthCrop.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin::MouthCrop {

namespace {

// A jump moves the centroid more than this many template pixels from its window's median.
constexpr double jumpDistance = 6;
// ... or changes the eye span by more than this fraction of the window's median.
constexpr double jumpSpan = 0.12;
constexpr std::size_t jumpWindow = 3;
constexpr std::size_t smoothingWindow = 6;

// No points give (0, 0) rather than a division by 0.
QPointF centroid(const Anchors& anchors)
{
    QPointF sum;
    for (const QPointF& point : anchors)
        sum += point;
    return anchors.empty() ? sum : sum / double(anchors.size());
}

// Relies on the order set by `anchors`, with the eye corners first. Fewer than two points give 0.
double span(const Anchors& anchors)
{
    if (anchors.size() < 2)
        return 0;
    const QPointF d = anchors[1] - anchors[0];
    return std::hypot(d.x(), d.y());
}

// A weight of 0 gives `before` and 1 gives `after`; points that only one side has are dropped.
Anchors blended(const Anchors& before, const Anchors& after, double w)
{
    Anchors mix(std::min(before.size(), after.size()));
    for (std::size_t p = 0; p < mix.size(); ++p)
        mix[p] = (1 - w) * before[p] + w * after[p];
    return mix;
}

std::optional<std::pair<std::size_t, std::size_t>> knownEnds(const Track& track)
{
    const auto first = std::find_if(track.begin(), track.end(), [](const auto& row) { return row.has_value(); });
    if (first == track.end())
        return std::nullopt;
    const auto last = std::find_if(track.rbegin(), track.rend(), [](const auto& row) { return row.has_value(); });
    // The reverse iterator is turned into a forward index: with 10 rows and the last known one at
    // 7, `rend - last` is 8, less 1 is 7.
    return std::pair { std::size_t(first - track.begin()), std::size_t(track.rend() - last - 1) };
}

} // namespace

// Takes its own copy because it sorts. An even count gives the mean of the middle two: 1, 3, 4, 10
// gives 3.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool jumped(const Track& track, std::size_t i, std::size_t first, std::size_t last)
{
    // Besides skipping gaps, this keeps the unsigned subtractions below from wrapping, since a
    // frame with anchors lies between `first` and `last`.
    if (!track[i])
        return false;
    // The window shrinks equally on both sides near the ends, so steady movement does not pull the
    // median to one side. The first and last known frames are compared only with themselves and
    // never count as jumps.
    const std::size_t h = std::min({ i - first, last - i, jumpWindow });
    std::vector<double> spans, xs, ys;
    for (std::size_t k = i - h; k <= i + h; ++k) {
        if (!track[k])
            continue;
        const QPointF centre = centroid(*track[k]);
        spans.push_back(span(*track[k]));
        xs.push_back(centre.x());
        ys.push_back(centre.y());
    }
    const double e = median(spans);
    const QPointF moved = centroid(*track[i]) - QPointF(median(xs), median(ys));
    // Dividing by the median eye span and multiplying by the template's makes the limit
    // independent of face size. With a span of 143.6 pixels, a move of 14 pixels counts as 7 and
    // is a jump, while 10 counts as 5 and is not.
    if (std::hypot(moved.x(), moved.y()) / e * eyeSpan > jumpDistance)
        return true;
    return std::abs(span(*track[i]) / e - 1) > jumpSpan;
}

std::vector<bool> jumps(const Track& track)
{
    std::vector<bool> flags(track.size(), false);
    const auto ends = knownEnds(track);
    if (!ends)
        return flags;
    // Each frame is judged against the track as given, so flagging one does not change its
    // neighbours' windows.
    for (std::size_t i = 0; i < track.size(); ++i)
        flags[i] = jumped(track, i, ends->first, ends->second);
    return flags;
}

Track carried(const Track& track, std::span<const std::optional<Box>> boxes)
{
    const std::size_t n = std::min(track.size(), boxes.size());
    std::vector<std::size_t> known;
    for (std::size_t j = 0; j < n; ++j) {
        // Only a frame with both anchors and a box can lend its shape, as the shape is expressed
        // relative to the box.
        if (track[j] && boxes[j])
            known.push_back(j);
    }
    if (known.empty())
        return track;
    // Anchors as offsets from the box centre in fractions of the box size, which lets them be
    // placed in a box of another size or position.
    const auto shape = [&](std::size_t j) {
        const Box& box = *boxes[j];
        Anchors relative;
        for (const QPointF& anchor : *track[j])
            relative.emplace_back(
                (anchor.x() - box.centre.x()) / box.size.width(), (anchor.y() - box.centre.y()) / box.size.height());
        return relative;
    };
    // Shapes are read from `track` and written to this copy, so a carried frame is never the
    // source for another.
    Track result = track;
    for (std::size_t k = 0; k < n; ++k) {
        if (track[k] || !boxes[k])
            continue;
        Anchors relative;
        if (k < known.front()) {
            relative = shape(known.front());
        } else if (k > known.back()) {
            relative = shape(known.back());
        } else {
            // Frame k has no anchors and so is not in `known`, and it lies between the front and
            // back; hence both a later and an earlier entry exist.
            const auto after = std::upper_bound(known.begin(), known.end(), k);
            const std::size_t c = *after;
            const std::size_t b = *(after - 1);
            // Between known frames 4 and 8, frame 5 gets the weight 1 / 4, so three quarters of
            // its shape come from frame 4.
            relative = blended(shape(b), shape(c), double(k - b) / double(c - b));
        }
        const Box& box = *boxes[k];
        Anchors placed;
        for (const QPointF& point : relative)
            placed.emplace_back(
                point.x() * box.size.width() + box.centre.x(), point.y() * box.size.height() + box.centre.y());
        result[k] = std::move(placed);
    }
    return result;
}

// Closes the gaps in frame pixels, without boxes: the ends repeat the nearest known anchors and
// inner gaps are interpolated between the known frames around them.
std::optional<std::vector<Anchors>> filled(const Track& track)
{
    const auto ends = knownEnds(track);
    if (!ends)
        return std::nullopt;
    std::vector<Anchors> result(track.size());
    std::size_t before = ends->first;
    for (std::size_t k = 0; k < track.size(); ++k) {
        if (track[k]) {
            result[k] = *track[k];
            before = k;
        } else if (k < ends->first) {
            result[k] = *track[ends->first];
        } else if (k > ends->second) {
            result[k] = *track[ends->second];
        } else {
            std::size_t after = k + 1;
            // Stops at `ends->second` at the latest, because k lies before that known frame.
            while (!track[after])
                ++after;
            result[k] = blended(*track[before], *track[after], double(k - before) / double(after - before));
        }
    }
    return result;
}

Anchors smoothed(std::span<const Anchors> track, std::size_t i)
{
    const std::size_t n = track.size();
    // Needs i below n, or the unsigned subtraction wraps; `settled` checks this before calling.
    const std::size_t h = std::min({ i, n - 1 - i, smoothingWindow });
    std::size_t points = track[i].size();
    for (std::size_t k = i - h; k <= i + h; ++k)
        points = std::min(points, track[k].size());
    if (points == 0)
        return {};
    Anchors average(points);
    for (std::size_t k = i - h; k <= i + h; ++k) {
        for (std::size_t p = 0; p < points; ++p)
            average[p] += track[k][p];
    }
    QPointF averageCentre;
    for (QPointF& point : average) {
        point /= double(2 * h + 1);
        averageCentre += point;
    }
    averageCentre /= double(points);
    // Putting the averaged shape back on the frame's own centroid steadies the shape without
    // making the crop lag behind a moving head.
    const QPointF own = centroid(track[i]);
    for (QPointF& point : average)
        point += own - averageCentre;
    return average;
}

// Jumps are dropped before anything else, so that a bad frame neither lends its shape to a gap nor
// leaks into the average. Carrying comes before filling because it follows the face's box, and
// filling then covers gaps without one.
std::optional<Anchors> settled(const Track& track, std::span<const std::optional<Box>> boxes, std::size_t i)
{
    Track kept = track;
    const std::vector<bool> flags = jumps(track);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (flags[k])
            kept[k].reset();
    }
    // The first known frame is never a jump, so a track with any anchors still has some here.
    const std::optional<std::vector<Anchors>> full = filled(carried(kept, boxes));
    if (!full || i >= full->size())
        return std::nullopt;
    return smoothed(*full, i);
}

} // namespace veltrin::MouthCrop
