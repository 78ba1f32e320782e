#pragma once
// How many of a pool's threads a kind of pass runs on, chosen from the times
// of such passes. A pass that reads more than it computes (one position:
// every weight read for one multiply-add) can be slower on every processor
// than on fewer, once the memory's bandwidth is reached and each added
// thread only adds hand-offs; where that happens depends on the machine and
// on what else runs on it (a browser, a build that starts or ends), so it is
// measured, not guessed, and measured again when the passes say that what
// else runs has changed.
//
// Contract
// - The candidates are all the threads, three quarters, a half and a quarter
//   of them (rounded up, at least one, each count once), most first.
// - next() is the count the next pass runs on, and took(seconds) records
//   that pass's time. States:
//   choosing   every candidate in turn until each has been timed `samples`
//              times (interleaved, so each meets passes of the same kind: a
//              cache that grows as they go, another program's burst); then
//              the lowest median is chosen (a tie goes to more threads, the
//              first in the order) and its median is its figure: watching.
//   watching   the chosen count. Once the median of its last `samples`
//              passes is more than a quarter slower or faster than its
//              figure, or after `confirm` passes when the count was just
//              taken (chosen, or moved to by a revisit), else every
//              `recheck` passes, the choice is revisited. After a revisit
//              that kept the count, a drift counts only after twice as
//              many passes as before (at most `recheck`), and after
//              `samples` passes once the count was taken.
//   revisiting the chosen count and its neighbours in the order, in turn,
//              `samples` times each, or two turns alone when every pass of
//              each neighbour in them was more than 5 % slower than the
//              chosen count's slowest; a neighbour whose median is more than
//              5 % below the chosen count's replaces it (else it stays). A
//              neighbour that wins is revisited in turn with its own
//              neighbours, until the chosen one is faster than those beside
//              it; then watching with the new figure.
//   fixed      fix(threads) with threads > 0 (at least 1, at most all): that
//              count for good, never revisited; fix(0) is choosing again.
// - chosen() is the count chosen (or fixed), 0 while choosing.

#include <vector>

namespace veltrin::platform::lm {

class ThreadChoice {
public:
    explicit ThreadChoice(int threads, int samples = 5, int recheck = 256, int confirm = 16);

    [[nodiscard]] int next() const;
    void took(double seconds);
    [[nodiscard]] int chosen() const { return m_chosen; }
    void fix(int threads);
    [[nodiscard]] const std::vector<int>& candidates() const { return m_counts; }

private:
    enum class State { choosing, watching, revisiting, fixed };

    void timeInTurn(std::vector<std::size_t> candidates);
    void decide();
    // While revisiting: every neighbour so far plainly slower than the
    // chosen count.
    [[nodiscard]] bool plainlySlower() const;

    int m_threads;
    int m_samples;
    int m_recheck;
    int m_confirm;
    std::vector<int> m_counts;
    State m_state = State::choosing;
    std::vector<std::size_t> m_timed; // indices into m_counts, timed in turn
    std::vector<std::vector<double>> m_times; // [position in m_timed]
    int m_turn = 0;
    int m_chosen = 0;
    std::size_t m_chosenIndex = 0; // into m_counts, while watching or revisiting
    double m_figure = 0; // seconds: the chosen count's median when chosen
    std::vector<double> m_recent; // the chosen count's last passes, oldest first
    int m_watched = 0; // passes since the choice was last revisited
    int m_patience = 0; // passes watched before a drift may revisit it
    int m_checkAt = 0; // passes watched before it is revisited whatever the drift
    bool m_moved = false; // the revisits since watching last moved the count
};

} // namespace veltrin::platform::lm
