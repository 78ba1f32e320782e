/*
 * Copies the service's training report into plain value types and works out its headline
 * percentage, giving 0 for numbers that allow no sensible result.
 */
#include "personal/ModelReport.hpp"

#include <cmath>
#include <limits>

namespace veltrin {

ModelReport ModelReport::from(const Components::Schemas::ModelReport& report)
{
    ModelReport copy { report.baseWer, report.wer, {}, {} };
    copy.examples.reserve(report.examples.size());
    for (const auto& example : report.examples) {
        Example kept { example.text, {} };
        kept.replacements.reserve(example.replacements.size());
        for (const auto& replacement : example.replacements)
            kept.replacements.push_back({ replacement.from, replacement.to, replacement.replacement });
        copy.examples.push_back(std::move(kept));
    }
    copy.vocabulary.reserve(report.vocabulary.size());
    for (const auto& word : report.vocabulary)
        copy.vocabulary.push_back({ word.text, word.replacement, word.count });
    return copy;
}

int ModelReport::fewer() const
{
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (!(baseWer > 0) || !std::isfinite(baseWer) || !std::isfinite(wer))
        return 0;
    // Rates of 0.20 and 0.15 give 25; 0.20 and 0.25 give -25.
    const double percent = std::round((1 - wer / baseWer) * 100);
    // Must come before the cast: converting a double that int cannot hold is undefined. A tiny
    // base rate can make the quotient that large.
    if (!std::isfinite(percent) || percent < std::numeric_limits<int>::min()
        || percent > std::numeric_limits<int>::max())
        return 0;
    return int(percent);
}

} // namespace veltrin
