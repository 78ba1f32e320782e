/*
 * Chooses which words the screen shows and at which size, by trying candidates in a fixed order
 * and returning the first that fits. Words are ranked once, measured when first needed, filtered
 * by a width limit, split into columns and checked against the total width with each column gap.
 */
#include "personal/reveal/Words.hpp"

#include "platform/ui/TypeScale.hpp"

#include <algorithm>
#include <numeric>

namespace veltrin {

Words::Measure Words::measure()
{
    return [](const QString& text, double size, QFont::Weight weight) {
        return platform::TypeScale::width(text, size, weight);
    };
}

std::optional<Words::Plan> Words::plan(const std::vector<ModelReport::Word>& vocabulary, const Measure& measure)
{
    // Most frequent first; equal counts keep the vocabulary's order.
    std::vector<std::size_t> order(vocabulary.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        return vocabulary[a].count != vocabulary[b].count ? vocabulary[a].count > vocabulary[b].count : a < b;
    });

    // Each word measured at most once per preset, when a candidate first reaches it.
    std::array<std::vector<std::optional<Pair>>, presets.size()> measured;
    // Sized in full beforehand, so the references pairAt() returns stay valid while other pairs
    // are filled in.
    for (auto& pairs : measured)
        pairs.resize(order.size());
    const auto pairAt = [&](std::size_t preset, std::size_t rank) -> const Pair& {
        std::optional<Pair>& pair = measured[preset][rank];
        if (!pair) {
            const Size& size = presets[preset];
            const ModelReport::Word& word = vocabulary[order[rank]];
            pair = Pair { word, measure(word.text, size.hf, QFont::Normal),
                2 * size.pad + measure(word.text, size.pf, QFont::Medium),
                2 * size.pad + measure(word.replacement, size.pf, QFont::DemiBold) };
        }
        return *pair;
    };

    // 14 limits with two presets each make at most 28 candidates.
    for (double limit = 220; limit >= 90; limit -= 10) {
        for (std::size_t preset = 0; preset < presets.size(); ++preset) {
            const Size& size = presets[preset];
            std::vector<Pair> kept;
            for (std::size_t rank = 0; rank < order.size() && int(kept.size()) < most; ++rank) {
                const Pair& pair = pairAt(preset, rank);
                // A word that is too wide is skipped and the next in rank takes its place. The
                // pill must hold the new spelling here; the width around the old one, xw, is not
                // tested.
                if (std::max(pair.hw, pair.yw) <= limit)
                    kept.push_back(pair);
            }
            if (kept.empty())
                continue;
            Plan plan { size, 0, {}, {}, {} };
            // The first column takes the odd word: five words split into 3 and 2. A single word
            // makes one column.
            const std::size_t first = (kept.size() + 1) / 2;
            plan.columns.emplace_back(kept.begin(), kept.begin() + std::ptrdiff_t(first));
            if (first < kept.size())
                plan.columns.emplace_back(kept.begin() + std::ptrdiff_t(first), kept.end());
            double total = 0;
            for (const auto& column : plan.columns) {
                double hw = 0, pw = 0;
                for (const Pair& pair : column) {
                    hw = std::max(hw, pair.hw);
                    pw = std::max(pw, pair.yw);
                }
                plan.hw.push_back(hw);
                plan.pw.push_back(pw);
                total += size.ar + hw + pw;
            }
            const double gaps = double(plan.columns.size() - 1);
            // The widest gap that fits is taken. Two columns of 260 make 520: 52 gives 572 and 44
            // gives 564, both too wide, while 36 gives 556 and fits. With one column no gap counts
            // and 52 is stored.
            const auto gap = std::ranges::find_if(columnGaps, [&](double g) { return gaps * g + total <= widest; });
            if (gap == columnGaps.end())
                continue;
            plan.gap = *gap;
            return plan;
        }
    }
    return std::nullopt;
}

} // namespace veltrin
