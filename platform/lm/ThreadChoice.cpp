#include "platform/lm/ThreadChoice.hpp"

#include <algorithm>
#include <numeric>

namespace veltrin::platform::lm {

namespace {

double median(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2];
}

// How far the chosen count's recent median may move from its figure
// before the choice is revisited: well past a quiet machine's spread
// between passes (a few per cent), well within what another program's
// start or end does to them.
constexpr double drift = 1.25;

// How much faster a neighbour's median must be to replace the chosen
// count's when the choice is revisited.
constexpr double keep = 1.05;

} // namespace

ThreadChoice::ThreadChoice(int threads, int samples, int recheck, int confirm)
    : m_threads(std::max(1, threads))
    , m_samples(std::max(1, samples))
    , m_recheck(std::max(1, recheck))
    , m_confirm(std::max(1, confirm))
{
    for (const int quarters : { 4, 3, 2, 1 }) {
        const int count = std::max(1, (m_threads * quarters + 3) / 4);
        if (std::find(m_counts.begin(), m_counts.end(), count) == m_counts.end())
            m_counts.push_back(count);
    }
    fix(0);
}

int ThreadChoice::next() const
{
    if (m_state == State::choosing || m_state == State::revisiting)
        return m_counts[m_timed[std::size_t(m_turn) % m_timed.size()]];
    return m_chosen;
}

void ThreadChoice::took(double seconds)
{
    switch (m_state) {
    case State::fixed:
        return;
    case State::watching:
        m_recent.push_back(seconds);
        if (int(m_recent.size()) > m_samples)
            m_recent.erase(m_recent.begin());
        ++m_watched;
        if (m_watched >= m_checkAt
            || (m_watched >= m_patience && int(m_recent.size()) == m_samples
                && (median(m_recent) > m_figure * drift || median(m_recent) * drift < m_figure))) {
            std::vector<std::size_t> around { m_chosenIndex };
            if (m_chosenIndex > 0)
                around.push_back(m_chosenIndex - 1);
            if (m_chosenIndex + 1 < m_counts.size())
                around.push_back(m_chosenIndex + 1);
            if (around.size() > 1) {
                m_state = State::revisiting;
                m_moved = false;
                timeInTurn(std::move(around));
            } else {
                m_recent.clear();
                m_watched = 0;
            }
        }
        return;
    case State::choosing:
    case State::revisiting:
        m_times[std::size_t(m_turn) % m_timed.size()].push_back(seconds);
        if (++m_turn == int(m_timed.size()) * m_samples || (m_state == State::revisiting && plainlySlower()))
            decide();
        return;
    }
}

bool ThreadChoice::plainlySlower() const
{
    // After two whole turns, neighbours whose every pass so far was slower
    // than the chosen count's slowest, by more than a revisit's margin, are
    // taken as slower and the revisit ends there: a busy machine's drifts
    // call many revisits, which would otherwise spend most of their passes
    // on counts that are plainly slower.
    const std::size_t turns = m_times.back().size();
    if (turns < 2 || m_times.front().size() != turns)
        return false;
    const double slowest = *std::max_element(m_times.front().begin(), m_times.front().end());
    return std::all_of(m_times.begin() + 1, m_times.end(), [&](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end()) > slowest * keep;
    });
}

void ThreadChoice::decide()
{
    // The first timed wins ties: the most threads while choosing, the chosen
    // count while revisiting, where a neighbour must also be faster by more
    // than a loaded machine's noise between two medians, or the choice would
    // swing between counts that are as fast.
    const double margin = m_state == State::revisiting ? keep : 1.0;
    std::size_t best = 0;
    double bestMedian = 0;
    for (std::size_t i = 0; i < m_timed.size(); ++i) {
        const double time = median(m_times[i]);
        if (i == 0 || time * margin < bestMedian) {
            best = i;
            bestMedian = time;
        }
    }
    const std::size_t winner = m_timed[best];
    const bool moved = m_state == State::revisiting && winner != m_chosenIndex;
    const bool taken = m_state == State::choosing || moved || m_moved;
    m_moved = moved || m_moved;
    if (taken) {
        // A count just taken was timed in one short stretch, which a busy
        // moment (another program's burst, a wake-up storm) can have misled
        // while the machine then stays as it was, with no drift to call a
        // revisit: it is timed again beside its neighbours soon.
        m_patience = m_samples;
        m_checkAt = std::min(m_confirm, m_recheck);
    } else {
        // A revisit that kept the count was noise (a busy machine's passes
        // swing by more than the drift): the next waits twice as long, so
        // that such a machine does not spend its passes on slower counts.
        m_patience = std::min(2 * m_patience, m_recheck);
        m_checkAt = m_recheck;
    }
    m_chosenIndex = winner;
    m_chosen = m_counts[winner];
    m_figure = bestMedian;
    m_recent.clear();
    m_watched = 0;
    m_state = State::watching;
    if (moved) {
        // Beside the new count, what lies further on: the count it left was
        // slower, so only the other side is timed with it.
        const bool towardMore = winner < m_timed[0];
        if (towardMore ? winner > 0 : winner + 1 < m_counts.size()) {
            m_state = State::revisiting;
            timeInTurn({ winner, towardMore ? winner - 1 : winner + 1 });
        }
    }
}

void ThreadChoice::timeInTurn(std::vector<std::size_t> candidates)
{
    m_timed = std::move(candidates);
    m_times.assign(m_timed.size(), {});
    m_turn = 0;
}

void ThreadChoice::fix(int threads)
{
    m_recent.clear();
    m_watched = 0;
    m_moved = false;
    if (threads > 0) {
        m_chosen = std::min(threads, m_threads);
        m_state = State::fixed;
        return;
    }
    m_chosen = 0;
    m_state = State::choosing;
    std::vector<std::size_t> all(m_counts.size());
    std::iota(all.begin(), all.end(), std::size_t(0));
    timeInTurn(std::move(all));
}

} // namespace veltrin::platform::lm
