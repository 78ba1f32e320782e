#include "formatting/Filler.hpp"
#include "formatting/FormatRules.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veltrin {
namespace {

// The end of a take and the formatting worker call these from their own
// threads; each thread's text has its own answer.
TEST(FormattingRules, giveEveryThreadItsOwnAnswer)
{
    constexpr int threadCount = 8;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const QString heard = QStringLiteral("Um, take %1 is is is done, uh, with ノート_%1.txt").arg(t);
            const QString cleaned = QStringLiteral("Take %1 is is is done, with ノート_%1.txt").arg(t);
            const QString collapsed = QStringLiteral("Take %1 is done, with ノート_%1.txt").arg(t);
            for (int round = 0; round < 200; ++round) {
                if (Filler::strip(heard) != cleaned || FormatRules::collapse(cleaned) != collapsed
                    || FormatRules::accepted(collapsed, collapsed) != collapsed
                    || FormatRules::accepted(QStringLiteral("Take done."), collapsed))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace veltrin
