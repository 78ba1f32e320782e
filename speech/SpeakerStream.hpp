#pragma once
// One take's streaming speaker analysis: its audio and features, the
// diarizer's chunk steps over the speaker cache and FIFO, the solo rows of
// each channel waiting to be embedded and the voices gathered so far; at the
// end, the take settled into probabilities and voices.
//
// Rows are 80 ms of the take (1280 samples at 16 kHz, 8 mel frames); row f
// covers samples f·1280 ..< (f+1)·1280. Each row has an embed row (512
// values, the diarizer's input: 8 mel frames through the projection) and a
// probability row (8 values; 0 until diarized).
//
// Contract
// - A plain value, one per take, used on one thread (the speaker queue). The
//   models are the caller's, handed to each call: `diarize` takes `rows` embed
//   rows and gives `rows` × 8 probabilities in [0, 1]; `embed` gives a unit
//   voice vector of a stretch of samples, or none. Both throw on failure.
// - hear(): every buffer's mel frames and embed rows, then a chunk step for
//   every 20 rows once 3 rows of right context exist (23 rows for the first).
//   A step sees the cache, the FIFO and 23 new rows, at most 191 rows. A
//   failed diarizer call ends the buffer's steps before anything of the step
//   changed: the chunk is tried again with the next buffer. A failed
//   embedding ends the buffer's steps after its own step has finished: that
//   channel's batch of solo rows is dropped, the other channels' are kept.
// - Invariants: one probability row per embed row; `begun` is a multiple of
//   20 and rows before it are diarized; the FIFO's take rows are the ones
//   just before `begun`; each channel's unread rows are solo rows, fewer than
//   38 after a step.
// - settle() ends the take: the last audio, one tail call over what no step
//   saw (at most 24 new rows), the freshest probabilities of the rows the
//   call saw again, and the voices. It throws what the models throw, and
//   SpeakerError (featureUnsupported) for a tail of more than 192 rows.

#include "speech/SpeakerCache.hpp"
#include "speech/SpeakerFilter.hpp"
#include "speech/SpeakerMel.hpp"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

class Spectrum;
struct SpeakerTables;

class SpeakerStream {
public:
    static constexpr int chunk = 20; // rows diarized per step
    static constexpr int context = 3; // rows of right context a step sees
    static constexpr int piece = 38; // solo rows of a channel embedded at once (3.04 s)
    static constexpr int longest = 192; // rows of the diarizer's longest function

    struct Models {
        std::function<std::vector<float>(std::span<const float> embeds, int rows)> diarize;
        std::function<std::optional<std::vector<float>>(std::span<const float> samples)> embed;
    };

    struct Settled {
        SpeakerFilter::Take take;
        std::vector<int> owner;
    };

    explicit SpeakerStream(const SpeakerTables& tables);

    void hear(std::span<const float> samples, Spectrum& spectrum, const Models& models);
    // The take's probabilities and voices; with a `profile` of enough frames
    // the readable channels still without a voice are embedded first.
    [[nodiscard]] Settled settle(
        Spectrum& spectrum, const Models& models, const std::optional<SpeakerFilter::Voice>& profile);

    // The take's samples of these rows, joined (cut to what was heard).
    [[nodiscard]] std::vector<float> samples(const std::vector<int>& rows) const;

    [[nodiscard]] int rows() const { return int(m_chances.size() / SpeakerFilter::channels); }
    [[nodiscard]] int begun() const { return m_begun; }
    [[nodiscard]] const SpeakerCache& cache() const { return m_cache; }
    [[nodiscard]] const std::array<std::vector<int>, SpeakerFilter::channels>& unread() const { return m_unread; }
    [[nodiscard]] const std::array<std::optional<SpeakerFilter::Voice>, SpeakerFilter::channels>& sums() const
    {
        return m_sums;
    }
    [[nodiscard]] const SpeakerMel& mel() const { return m_mel; }
    [[nodiscard]] std::span<const float> embeds() const { return m_embeds; }

    [[nodiscard]] bool invariantsHold() const;

private:
    void stack(bool final);
    // One chunk step at `m_begun`; false when an embedding failed (the step
    // has still finished). Throws when the diarizer fails, before any change.
    bool step(const Models& models);
    // The cache's embed rows, the FIFO's, then embed rows from..<to.
    [[nodiscard]] std::vector<float> input(int from, int to) const;
    void setChances(int row, std::span<const float> probabilities);

    const SpeakerTables& m_tables;
    std::vector<float> m_heard; // every sample of the take
    SpeakerMel m_mel;
    std::vector<float> m_embeds; // 512 values per row
    std::vector<float> m_chances; // 8 values per row
    int m_begun = 0; // the first row no chunk step has diarized
    SpeakerCache m_cache;
    std::array<std::vector<int>, SpeakerFilter::channels> m_unread;
    std::array<std::optional<SpeakerFilter::Voice>, SpeakerFilter::channels> m_sums;
};

} // namespace veltrin
