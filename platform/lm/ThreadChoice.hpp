#pragma once
// How many of a pool's threads a kind of pass runs on, chosen from the times
// of the first such passes. A pass that reads more than it computes (one
// position: every weight read for one multiply-add) can be slower on every
// processor than on fewer, once the memory's bandwidth is reached and each
// added thread only adds hand-offs; where that happens depends on the
// machine and on what else runs on it, so it is measured, not guessed.
//
// Contract
// - The candidates are all the threads, three quarters, a half and a quarter
//   of them (rounded up, at least one, each count once), most first.
// - next() is the count the next pass runs on: the candidates in turn until
//   each has been timed `samples` times (interleaved, so each meets passes of
//   the same kind: a cache that grows as they go, another program's burst),
//   then the chosen one for good.
// - took(seconds) records the time of the pass that ran on next(); once the
//   last is recorded, the candidate with the lowest median is chosen (a tie
//   goes to the one with more threads, the first in the order).
// - chosen() is that count, or 0 while the passes are still timed; fix()
//   makes a count the chosen one (at least 1, at most all), 0 times again.

#include <vector>

namespace veltrin::platform::lm {

class ThreadChoice {
public:
    explicit ThreadChoice(int threads, int samples = 5);

    [[nodiscard]] int next() const;
    void took(double seconds);
    [[nodiscard]] int chosen() const { return m_chosen; }
    void fix(int threads);
    [[nodiscard]] const std::vector<int>& candidates() const { return m_counts; }

private:
    int m_threads;
    int m_samples;
    std::vector<int> m_counts;
    std::vector<std::vector<double>> m_times; // [candidate]
    int m_turn = 0;
    int m_chosen = 0;
};

} // namespace veltrin::platform::lm
