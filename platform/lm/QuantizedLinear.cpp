#include "platform/lm/QuantizedLinear.hpp"

#include <ATen/Parallel.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace veltrin::platform::lm {

namespace {

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1f;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

const std::vector<float>& halves()
{
    static const std::vector<float> table = [] {
        std::vector<float> values(65536);
        for (std::uint32_t i = 0; i < 65536; ++i)
            values[i] = halfToFloat(std::uint16_t(i));
        return values;
    }();
    return table;
}

struct Tile {
    const std::uint32_t* words;
    const float* scales; // per group of the row
    const float* biases;
    std::int64_t groups;
    int groupSize;
};

constexpr int lanes = 8;
// Eight lanes as one value; each build of the kernel lowers them to its own
// vector registers (one AVX register, or two SSE ones).
using Floats8 = float __attribute__((vector_size(32)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));

// One row: the group's weights are dequantised once (w = scale * q + bias)
// and multiplied into every position's lanes; the lanes are summed at the end.
// `Words`: the words of a group when known here (the common group sizes),
// so the unpacking compiles to whole vectors; 0 reads it from the tile.
template <int Bits, int Words>
[[gnu::always_inline]] inline void row(const Tile& tile, const float* x, std::int64_t positions, std::int64_t columns,
    float* weights, float* acc, float* out)
{
    constexpr int perWord = 32 / Bits;
    constexpr std::uint32_t mask = (1u << Bits) - 1;
    const int wordsPerGroup = Words != 0 ? Words : tile.groupSize / perWord;
    const int groupSize = wordsPerGroup * perWord;
    for (std::int64_t i = 0; i < positions * lanes; ++i)
        acc[i] = 0;
    for (std::int64_t g = 0; g < tile.groups; ++g) {
        const std::uint32_t* words = tile.words + g * wordsPerGroup;
        const float scale = tile.scales[g];
        const float bias = tile.biases[g];
        // Value j of word w goes to j * wordsPerGroup + w, the order of the
        // permuted inputs, so the unpacking runs across words in vectors.
        if constexpr (Words % lanes == 0 && Words != 0) {
            for (int w = 0; w < Words; w += lanes) {
                Words8 packed;
                std::memcpy(&packed, words + w, sizeof packed);
                for (int j = 0; j < perWord; ++j) {
                    const Floats8 value
                        = __builtin_convertvector((packed >> std::uint32_t(j * Bits)) & mask, Floats8) * scale + bias;
                    std::memcpy(weights + j * Words + w, &value, sizeof value);
                }
            }
        } else {
            for (int j = 0; j < perWord; ++j) {
                for (int w = 0; w < wordsPerGroup; ++w)
                    weights[j * wordsPerGroup + w] = scale * float((words[w] >> (j * Bits)) & mask) + bias;
            }
        }
        for (std::int64_t t = 0; t < positions; ++t) {
            const float* in = x + t * columns + g * groupSize;
            // Lanes of its own, kept in one vector register.
            Floats8 sum;
            std::memcpy(&sum, acc + t * lanes, sizeof sum);
            for (int i = 0; i < groupSize; i += lanes) {
                Floats8 weight;
                Floats8 value;
                std::memcpy(&weight, weights + i, sizeof weight);
                std::memcpy(&value, in + i, sizeof value);
                sum += weight * value;
            }
            std::memcpy(acc + t * lanes, &sum, sizeof sum);
        }
    }
    for (std::int64_t t = 0; t < positions; ++t) {
        const float* sum = acc + t * lanes;
        out[t] = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
    }
}

// The kernel built twice, for this machine's vector units when it has AVX2
// and FMA, and for any x86-64; one copy per common group shape.
#define VELTRIN_PACKED_ROW(name, bits, words)                                                                          \
    __attribute__((target_clones("arch=x86-64-v3", "default"))) void name(const Tile& tile, const float* x,            \
        std::int64_t positions, std::int64_t columns, float* weights, float* acc, float* out)                          \
    {                                                                                                                  \
        row<bits, words>(tile, x, positions, columns, weights, acc, out);                                              \
    }
VELTRIN_PACKED_ROW(rowOf4BitsBy64, 4, 8)
VELTRIN_PACKED_ROW(rowOf4BitsBy32, 4, 4)
VELTRIN_PACKED_ROW(rowOf8BitsBy64, 8, 16)
VELTRIN_PACKED_ROW(rowOf4Bits, 4, 0)
VELTRIN_PACKED_ROW(rowOf8Bits, 8, 0)
#undef VELTRIN_PACKED_ROW

} // namespace

float toFloat(std::uint16_t stored, Dtype dtype)
{
    if (dtype == Dtype::bf16)
        return std::bit_cast<float>(std::uint32_t(stored) << 16);
    return halves()[stored];
}

QuantizedLinear::QuantizedLinear(const std::uint32_t* words, const void* scales, const void* biases, Dtype scaleType,
    std::int64_t rows, std::int64_t columns, int groupSize, int bits)
    : m_words(words)
    , m_scales(scales)
    , m_biases(biases)
    , m_scaleType(scaleType)
    , m_rows(rows)
    , m_columns(columns)
    , m_groupSize(groupSize)
    , m_bits(bits)
{
}

std::int64_t QuantizedLinear::storedBytes() const
{
    return m_rows * m_columns * m_bits / 8 + 2 * 2 * m_rows * (m_columns / m_groupSize);
}

float QuantizedLinear::scale(std::int64_t index) const
{
    return toFloat(static_cast<const std::uint16_t*>(m_scales)[index], m_scaleType);
}

float QuantizedLinear::bias(std::int64_t index) const
{
    return toFloat(static_cast<const std::uint16_t*>(m_biases)[index], m_scaleType);
}

void QuantizedLinear::multiply(const float* input, std::int64_t positions, float* y) const
{
    const std::int64_t groups = m_columns / m_groupSize;
    const std::int64_t wordsPerRow = m_columns * m_bits / 32;
    // The inputs in the order the kernel unpacks a group: value j of each
    // word before value j + 1 of any.
    const int perWord = 32 / m_bits;
    const int wordsPerGroup = m_groupSize / perWord;
    std::vector<float> permuted(static_cast<std::size_t>(positions * m_columns));
    for (std::int64_t t = 0; t < positions; ++t) {
        for (std::int64_t g = 0; g < groups; ++g) {
            const float* from = input + t * m_columns + g * m_groupSize;
            float* to = permuted.data() + t * m_columns + g * m_groupSize;
            for (int w = 0; w < wordsPerGroup; ++w) {
                for (int j = 0; j < perWord; ++j)
                    to[j * wordsPerGroup + w] = from[w * perWord + j];
            }
        }
    }
    const float* x = permuted.data();
    at::parallel_for(0, m_rows, 16, [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> weights(static_cast<std::size_t>(m_groupSize));
        std::vector<float> acc(static_cast<std::size_t>(positions * lanes));
        std::vector<float> out(static_cast<std::size_t>(positions));
        std::vector<float> scales(static_cast<std::size_t>(groups));
        std::vector<float> biases(static_cast<std::size_t>(groups));
        for (std::int64_t r = begin; r < end; ++r) {
            for (std::int64_t g = 0; g < groups; ++g) {
                scales[std::size_t(g)] = scale(r * groups + g);
                biases[std::size_t(g)] = bias(r * groups + g);
            }
            const Tile tile { m_words + r * wordsPerRow, scales.data(), biases.data(), groups, m_groupSize };
            const auto kernel = m_bits == 4 ? (m_groupSize == 64 ? rowOf4BitsBy64
                                        : m_groupSize == 32      ? rowOf4BitsBy32
                                                                 : rowOf4Bits)
                                            : (m_groupSize == 64 ? rowOf8BitsBy64 : rowOf8Bits);
            kernel(tile, x, positions, m_columns, weights.data(), acc.data(), out.data());
            for (std::int64_t t = 0; t < positions; ++t)
                y[t * m_rows + r] = out[std::size_t(t)];
        }
    });
}

void QuantizedLinear::dequantizeRow(std::int64_t r, float* out) const
{
    const std::int64_t groups = m_columns / m_groupSize;
    const int perWord = 32 / m_bits;
    const std::uint32_t mask = (1u << m_bits) - 1;
    const std::uint32_t* words = m_words + r * (m_columns * m_bits / 32);
    for (std::int64_t c = 0; c < m_columns; ++c) {
        const std::uint32_t q = (words[c / perWord] >> ((c % perWord) * m_bits)) & mask;
        const std::int64_t g = r * groups + c / m_groupSize;
        out[c] = scale(g) * float(q) + bias(g);
    }
}

} // namespace veltrin::platform::lm
