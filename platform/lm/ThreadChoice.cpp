#include "platform/lm/ThreadChoice.hpp"

#include <algorithm>

namespace veltrin::platform::lm {

ThreadChoice::ThreadChoice(int threads, int samples)
    : m_threads(std::max(1, threads))
    , m_samples(std::max(1, samples))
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
    if (m_chosen > 0)
        return m_chosen;
    return m_counts[std::size_t(m_turn) % m_counts.size()];
}

void ThreadChoice::took(double seconds)
{
    if (m_chosen > 0)
        return;
    m_times[std::size_t(m_turn) % m_counts.size()].push_back(seconds);
    if (++m_turn < int(m_counts.size()) * m_samples)
        return;
    double best = 0;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        std::vector<double>& times = m_times[i];
        std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
        const double median = times[times.size() / 2];
        if (m_chosen == 0 || median < best) {
            best = median;
            m_chosen = m_counts[i];
        }
    }
}

void ThreadChoice::fix(int threads)
{
    m_chosen = threads > 0 ? std::min(threads, m_threads) : 0;
    m_turn = 0;
    m_times.assign(m_counts.size(), {});
}

} // namespace veltrin::platform::lm
