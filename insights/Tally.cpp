#include "insights/Tally.hpp"

#include "platform/core/Bundle.hpp"
#include "store/Dataset.hpp"

#include <algorithm>
#include <optional>

namespace veltrin {

Tally Tally::read(const QString& file, const QString& silent, const std::stop_token& token)
{
    const Lifetime lifetime = Dataset::lifetime(file, silent, platform::Bundle::main().identifier(), token);
    Tally tally;
    tally.seconds = lifetime.seconds;
    tally.words = lifetime.words;
    tally.longestTake = lifetime.longestTake;
    tally.silentTakes = lifetime.silentTakes;
    tally.silentSeconds = lifetime.silentSeconds;
    tally.silentWords = lifetime.silentWords;
    tally.apps = lifetime.apps;

    std::optional<qint64> previous;
    qint64 run = 0;
    for (const auto& [day, seconds] : lifetime.days) {
        tally.activeDays += 1;
        run = previous && *previous == day - 1 ? run + 1 : 1;
        tally.longestRun = std::max(tally.longestRun, run);
        tally.busiestDay = std::max(tally.busiestDay, seconds);
        previous = day;
    }

    qint64 total = 0;
    for (const qint64 count : lifetime.languages)
        total += count;
    tally.languages
        = std::ranges::count_if(lifetime.languages, [&](qint64 count) { return count >= 10 && 20 * count >= total; });
    return tally;
}

} // namespace veltrin
