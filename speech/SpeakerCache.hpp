#pragma once
// The speaker cache and FIFO of one take: the rows the streaming diarizer
// sees again at every chunk step, so that its channel numbering stays stable
// over a long take while its input stays bounded.
//
// Contract
// - A plain value, one per take, used on the speaker queue only. A row is
//   80 ms of the take: its embed row (`width` values, what the diarizer is
//   given) and, in the cache, its probability row (`SpeakerFilter::channels`
//   values) and the take row it came from (`silent` for a silence row).
// - Invariants: `embeds` holds `width` values and `probabilities`
//   `SpeakerFilter::channels` values per entry of `at`; `fifo` holds `width`
//   values per entry of `fifoAt`, whose take rows are consecutive. The chunk
//   step that fills it keeps the cache at `rows` rows at most and the FIFO at
//   `fifoRows`.
// - compress() keeps `rows` rows of a cache of more: the best-scoring rows of
//   each channel, one silence row per channel, grouped by channel, then the
//   silence rows of selections without a usable score. The FIFO is untouched.

#include <span>
#include <vector>

namespace veltrin {

struct SpeakerCache {
    static constexpr int width = 512; // values of an embed row
    static constexpr int rows = 128; // the cache's rows after a compression
    static constexpr int fifoRows = 40;
    static constexpr int silent = -1; // `at` of a silence row

    std::vector<float> embeds;
    std::vector<float> probabilities;
    std::vector<int> at;
    std::vector<float> fifo;
    std::vector<int> fifoAt;
    bool compressed = false; // at least once in this take

    [[nodiscard]] int size() const { return int(at.size()); }
    [[nodiscard]] int fifoSize() const { return int(fifoAt.size()); }

    // Reduces a cache of more than `rows` rows to exactly `rows`, scored on
    // its `probabilities` as they stand; `silence` is the model's silence
    // embed row (`width` values).
    void compress(std::span<const float> silence);

    [[nodiscard]] bool invariantsHold() const;
};

} // namespace veltrin
