/*
 * Stores frames as they arrive and turns them into crops in two delayed stages: confirm tests
 * anchors for jumps, then cut smooths the confirmed ones and crops the waiting grey regions. Both
 * stages move a frame index that only goes forward, with cutting never ahead of confirming. add
 * runs them as far as the known frames allow, and finish runs them to the end.
 */
#include "lipreading/Cutting.hpp"

#include <cassert>

namespace veltrin {

namespace {

// A frame is judged for a jump once its whole window (3 frames each side) is known.
constexpr qint64 confirmLag = 3;
// A frame is cut once the smoothing's whole window (6 frames each side) is confirmed.
constexpr qint64 cutLag = 6;

} // namespace

std::optional<MouthCrop::Region> Cutting::add(const platform::BgraFrame& frame, const std::optional<QRectF>& box,
    const std::optional<MouthCrop::Square>& square, const std::optional<MouthCrop::Anchors>& anchors)
{
    if (m_discarded)
        return std::nullopt;
    if (square)
        m_started = true;
    else if (!m_started)
        return std::nullopt;
    // Frame numbers count from the first stored frame and index the rows, settled anchors and
    // boxes alike, so all three must grow together.
    const auto f = qint64(m_rows.size());
    const std::optional<MouthCrop::Box> stored = box ? MouthCrop::stored(*box) : std::nullopt;
    std::optional<MouthCrop::Region> region
        = stored && square ? MouthCrop::grey(frame, square) : MouthCrop::grey(frame, std::nullopt);
    if (region) {
        m_pendingBytes += region->grey.size();
        m_regions.emplace(f, *region);
    }
    const bool kept = stored && region && anchors && MouthCrop::fit(*anchors);
    if (kept) {
        if (!m_firstFit)
            m_firstFit = f;
        m_lastFit = f;
    }
    m_rows.push_back(kept ? anchors : std::nullopt);
    m_settled.emplace_back();
    m_boxes.push_back(stored);
    if (m_lastFit) {
        // With fits up to frame 20, frames through 17 are confirmed and, if 17 passes, those
        // through 11 are cut. Early on the bound is negative and nothing happens.
        confirm(*m_lastFit - confirmLag);
        if (!m_confirmed.empty())
            cut(m_confirmed.back() - cutLag);
    }
    // Frames that cannot be cut, for instance because no face is ever fitted, would otherwise pile
    // up. Exactly 75 waiting frames are still accepted.
    if (qint64(m_rows.size()) - m_next > largestLag || m_pendingBytes > largestPendingBytes)
        drop();
    assert(invariantsHold());
    return region;
}

QList<QByteArray> Cutting::finish()
{
    if (m_discarded)
        return {};
    confirm(qint64(m_rows.size()) - 1);
    cut(qint64(m_rows.size()) - 1);
    // Regions remain here when no anchor was ever confirmed; they yield no crop.
    m_regions.clear();
    m_pendingBytes = 0;
    assert(invariantsHold());
    return m_clip;
}

void Cutting::confirm(qint64 end)
{
    if (!m_firstFit || !m_lastFit)
        return;
    // Each frame is judged once. One without anchors or with a jump keeps its empty settled entry,
    // a gap that cut fills later.
    for (; m_checked <= end; ++m_checked) {
        const auto i = std::size_t(m_checked);
        if (m_rows[i] && !MouthCrop::jumped(m_rows, i, std::size_t(*m_firstFit), std::size_t(*m_lastFit))) {
            m_settled[i] = m_rows[i];
            m_confirmed.push_back(m_checked);
            ++m_measuredFrames;
        }
    }
}

void Cutting::cut(qint64 through)
{
    if (through < m_next || m_confirmed.empty())
        return;
    // Smoothing reaches six frames back, and filling a gap there needs a confirmed frame at or
    // before it. With m_next = 20 and frames 10, 13 and 15 confirmed, from is 14 and the slice
    // starts at 13.
    const qint64 from = std::max<qint64>(m_next - cutLag, 0);
    qint64 start = 0;
    for (auto index = m_confirmed.rbegin(); index != m_confirmed.rend(); ++index) {
        if (*index <= from) {
            start = *index;
            break;
        }
    }
    const MouthCrop::Track slice(m_settled.begin() + start, m_settled.begin() + m_checked);
    const std::span<const std::optional<MouthCrop::Box>> boxes(m_boxes.data() + start, std::size_t(m_checked - start));
    const std::optional<std::vector<MouthCrop::Anchors>> track = MouthCrop::filled(MouthCrop::carried(slice, boxes));
    // m_next has not moved yet, so the frames stay waiting for a later call.
    if (!track)
        return;
    while (m_next <= through) {
        const qint64 f = m_next++;
        const auto region = m_regions.find(f);
        if (region == m_regions.end())
            continue;
        const MouthCrop::Region grey = std::move(region->second);
        m_regions.erase(region);
        // The byte count has to follow each removal, since add compares it with the limit.
        m_pendingBytes -= grey.grey.size();
        if (const auto fit = MouthCrop::fit(MouthCrop::smoothed(*track, std::size_t(f - start))))
            m_clip.append(MouthCrop::cut(grey, *fit));
    }
}

void Cutting::drop()
{
    // The two frame indices keep their values while the rows are emptied, which is why
    // invariantsHold exempts a dropped take from its last comparison.
    m_discarded = true;
    m_regions.clear();
    m_rows.clear();
    m_settled.clear();
    m_boxes.clear();
    m_confirmed.clear();
    m_clip.clear();
    m_pendingBytes = 0;
}

bool Cutting::invariantsHold() const
{
    return m_rows.size() == m_settled.size() && m_rows.size() == m_boxes.size()
        && (m_regions.empty() || m_regions.begin()->first >= m_next) && m_next <= m_checked
        && (m_discarded || m_checked <= qint64(m_rows.size()));
}

} // namespace veltrin
