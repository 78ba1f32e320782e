/*
 * Runs the text layer's calls from several threads at once, sharing one regex and one recognizer
 * by reference. Each thread counts the matches and words in its own text, repeats the calls and
 * counts the rounds that differ in a shared atomic. The main thread joins them all and expects
 * zero.
 */
#include "platform/text/Cld2LanguageRecognizer.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/text/Regex.hpp"
#include "platform/text/Words.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veltrin::platform::text {
namespace {

// Every thread gets its own text, so a matcher or iterator shared between
// threads would answer for another thread's text.
TEST(TextLayer, manyThreadsShareOneRegexAndTheBreakRules)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 200;
    const Regex word(QStringLiteral("\\p{L}+"));
    const Cld2LanguageRecognizer recognizer;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const QString latin = QStringLiteral("thread %1 says hello to the others").arg(t);
            // The prefix grows with t, so the texts run from 10 to 17 characters and no two are
            // alike.
            const QString chinese = QString(t + 1, QChar(u'好')) + QStringLiteral("我们今天去公园散步");
            const qsizetype latinMatches = word.allMatches(latin).size();
            const qsizetype chineseWords = words(chinese).size();
            for (int round = 0; round < rounds; ++round) {
                // These Chinese characters each take one UTF-16 unit, so the grapheme count equals
                // size(). The Latin text is already lower case without accents, so folding must
                // leave it alone.
                if (word.allMatches(latin).size() != latinMatches || words(chinese).size() != chineseWords
                    || graphemes(chinese).size() != chinese.size()
                    || folded(latin, caseInsensitive | diacriticInsensitive) != latin
                    || recognizer.hypotheses(latin, 1).value(0).code != QStringLiteral("en"))
                    ++wrong;
            }
        });
    }
    // Joining comes first because the threads use this function's locals by reference.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace veltrin::platform::text
