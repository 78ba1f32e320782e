#pragma once
// Mulberry32, the small seeded generator the dotted face's cloud and the
// celebration bursts draw from:
// one 32-bit state, so a seed gives the same sequence on every machine. Not
// for anything that must be unpredictable.

#include <QList>

#include <cstdint>
#include <utility>

namespace veltrin {

class Mulberry32 {
public:
    explicit Mulberry32(std::uint32_t seed)
        : m_state(seed)
    {
    }

    // The next draw, in [0, 1). All 32-bit arithmetic wraps.
    double next()
    {
        m_state += 0x6D2B79F5u;
        std::uint32_t t = m_state;
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return double(t ^ (t >> 14)) / 4294967296.0;
    }

    // Fisher–Yates: for i from the last index down to 1, swaps element i with
    // element ⌊draw × (i + 1)⌋. Fewer than two elements take no draw.
    template <class T> QList<T> shuffled(QList<T> list)
    {
        for (qsizetype i = list.size() - 1; i >= 1; --i) {
            const auto j = qsizetype(next() * double(i + 1));
            if (j != i)
                std::swap(list[i], list[j]);
        }
        return list;
    }

private:
    std::uint32_t m_state;
};

} // namespace veltrin
