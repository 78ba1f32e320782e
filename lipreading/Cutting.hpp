#pragma once
// The clip of one take: one steady 96 × 96 grey mouth crop per stored frame,
// in frame order, for the lip-reading model.
//
// Frames are stored from the first one with a search square. Each keeps its
// grey region (the search square, or the whole frame when it has no face
// box), its face box and its anchors (when they fit). Anchors are confirmed
// free of a jump 3 frames behind the latest fitted frame, and crops are cut
// from gap-filled, smoothed anchors 6 frames behind the latest confirmed one:
// a steadily tracked face's crops trail the newest frame by 9 frames. Every
// crop equals what `MouthCrop::settled` over the whole take, fitted and cut,
// gives for its frame.
//
// States: waiting (no square yet; frames are ignored) → collecting (`add`
// stores, confirms and cuts) → dropped (more than 75 frames wait to be cut,
// or more than 96 MiB of grey regions are held: every later `add` gives
// nothing, the clip is empty) or finished (`finish` cut the remaining
// frames). A `Cutting` serves one take.
//
// Confined to the capture's frame queue; no locks.

#include "lipreading/MouthCrop.hpp"

#include <QByteArray>
#include <QList>
#include <QRectF>

#include <map>
#include <optional>
#include <vector>

namespace veltrin {

class Cutting {
public:
    static constexpr qsizetype largestLag = 75;
    static constexpr qint64 largestPendingBytes = 0x6000000;

    // The box comes only together with a square. Gives the grey region kept
    // for this frame (the caller may cut its unsmoothed debug crop from it).
    std::optional<MouthCrop::Region> add(const platform::BgraFrame& frame, const std::optional<QRectF>& box,
        const std::optional<MouthCrop::Square>& square, const std::optional<MouthCrop::Anchors>& anchors);

    // The crops cut so far, 9216 bytes each.
    [[nodiscard]] QList<QByteArray> cropped() const { return m_clip; }
    // Cuts every remaining frame and gives the whole clip (empty once dropped).
    QList<QByteArray> finish();

    [[nodiscard]] int measuredFrames() const { return m_measuredFrames; }
    [[nodiscard]] qint64 pendingBytes() const { return m_pendingBytes; }

private:
    void confirm(qint64 end);
    void cut(qint64 through);
    void drop();
    [[nodiscard]] bool invariantsHold() const;

    MouthCrop::Track m_rows; // per frame, its kept anchors
    MouthCrop::Track m_settled; // per frame, its anchors once confirmed
    std::vector<std::optional<MouthCrop::Box>> m_boxes;
    std::map<qint64, MouthCrop::Region> m_regions; // frames not yet cut
    std::optional<qint64> m_firstFit;
    std::optional<qint64> m_lastFit;
    std::vector<qint64> m_confirmed; // ascending
    qint64 m_checked = 0; // next frame for the jump test
    qint64 m_next = 0; // next frame to cut
    QList<QByteArray> m_clip;
    bool m_started = false;
    bool m_discarded = false;
    qint64 m_pendingBytes = 0;
    int m_measuredFrames = 0;
};

} // namespace veltrin
