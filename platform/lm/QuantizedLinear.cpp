/*
 * Multiplies by, or unpacks, a matrix whose weights stay packed in borrowed memory. The
 * constructor converts scales and biases once and works out which group each kernel lane reads;
 * packed() gathers these tables and the borrowed pointers into the view the kernels take. A
 * product runs shape(), then prepare() over all positions, then multiply() over ranges of rows,
 * and the shorter multiply() does the three in that order. dequantizeRow() works from the stored
 * values alone, so it needs none of the product tables.
 */
#include "platform/lm/QuantizedLinear.hpp"

#include <bit>
#include <stdexcept>

namespace veltrin::platform::lm {

namespace {

const std::vector<float>& halves()
{
    static const std::vector<float> table = [] {
        std::vector<float> values(65536);
        // The counter is wider than the 16-bit pattern, which would wrap to 0 after 65535 and
        // never end the loop.
        for (std::uint32_t i = 0; i < 65536; ++i)
            values[i] = fromHalf(std::uint16_t(i));
        return values;
    }();
    return table;
}

} // namespace

float toFloat(std::uint16_t stored, Dtype dtype)
{
    // A bfloat16 is the upper half of an fp32, so a shift is enough: 0x3F80 becomes 0x3F800000,
    // which is 1.0.
    if (dtype == Dtype::bf16)
        return std::bit_cast<float>(std::uint32_t(stored) << 16);
    return halves()[stored];
}

QuantizedLinear::QuantizedLinear(const std::uint32_t* words, const void* scales, const void* biases, Dtype scaleType,
    std::int64_t rows, std::int64_t columns, int groupSize, int bits, bool products, const Kernels& kernels)
    : m_words(words)
    , m_scales(scales)
    , m_biases(biases)
    , m_scaleType(scaleType)
    , m_rows(rows)
    , m_columns(columns)
    , m_groupSize(groupSize)
    , m_bits(bits)
    , m_kernels(&kernels)
{
    // The tables stay empty here, which packed() takes as the sign that products are not possible.
    if (!products)
        return;
    // For example, 1280 columns in groups of 64 make 20 groups, and the stride becomes (20 + 15) /
    // 16 * 16 = 32.
    const std::int64_t groups = columns / groupSize;
    // Rows start on a multiple of 16 groups so the kernels' bias sums run in
    // whole vectors; 16 more at the end for a chunk's scales read past the
    // last row.
    m_groupStride = (groups + 15) / 16 * 16;
    m_productScales.assign(std::size_t(rows * m_groupStride + 16), 0.0f);
    m_productBiases.assign(std::size_t(rows * m_groupStride + 16), 0.0f);
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t g = 0; g < groups; ++g) {
            // The stored values are dense, `groups` to a row, while the converted ones are
            // `m_groupStride` apart; the padding between keeps its zeros.
            m_productScales[std::size_t(r * m_groupStride + g)] = scale(r * groups + g);
            m_productBiases[std::size_t(r * m_groupStride + g)] = bias(r * groups + g);
        }
    }
    const std::int64_t wordsPerRow = columns * bits / 32;
    const std::int64_t wordsPerGroup = wordsPerRow / groups;
    const std::int64_t lanes = kernels.lanes;
    const std::int64_t chunks = (wordsPerRow + lanes - 1) / lanes;
    for (std::int64_t c = 0; c < chunks; ++c) {
        // With 128 columns of 4 bits in groups of 64, a row has 16 words, 8 per group. A kernel of
        // 16 lanes then has one chunk starting at group 0, with lanes 0 to 7 at offset 0 and lanes
        // 8 to 15 at offset 1.
        const std::int64_t first = c * lanes / wordsPerGroup;
        m_chunkGroups.push_back(std::int32_t(first));
        for (std::int64_t l = 0; l < lanes; ++l) {
            // Lanes past the end of a row repeat its last word's group, so a partly filled last
            // chunk never names a group outside the row.
            const std::int64_t word = std::min(c * lanes + l, wordsPerRow - 1);
            m_laneGroups.push_back(std::int32_t(word / wordsPerGroup - first));
        }
    }
}

std::int64_t QuantizedLinear::storedBytes() const
{
    // Each group adds two 2-byte values: a row of 64 columns at 4 bits in one group takes 32 + 4 =
    // 36 bytes.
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

PackedRows QuantizedLinear::packed() const
{
    // The padding makes this table at least 16 long once products are asked for, even with 0 rows,
    // so empty means they were not.
    if (m_productScales.empty())
        throw std::logic_error("this layer was not made for products");
    PackedRows rows;
    rows.words = m_words;
    rows.scales = m_productScales.data();
    rows.biases = m_productBiases.data();
    rows.chunkGroups = m_chunkGroups.data();
    rows.laneGroups = m_laneGroups.data();
    rows.wordsPerRow = m_columns * m_bits / 32;
    rows.groups = m_columns / m_groupSize;
    rows.groupStride = m_groupStride;
    rows.bits = m_bits;
    rows.storedScales = static_cast<const std::uint16_t*>(m_scales);
    rows.storedBiases = static_cast<const std::uint16_t*>(m_biases);
    rows.bfloat16 = m_scaleType == Dtype::bf16;
    return rows;
}

void QuantizedLinear::shape(std::int64_t positions, PreparedInput& out) const
{
    shapeInput(*m_kernels, packed(), positions, out);
}

void QuantizedLinear::prepare(const float* x, std::int64_t begin, std::int64_t end, PreparedInput& out) const
{
    prepareRange(*m_kernels, packed(), m_columns, x, begin, end, out);
}

bool QuantizedLinear::takesInputOf(const QuantizedLinear& other) const
{
    // Only what decides the layout of an input is compared; the row count and the weights may
    // differ.
    return m_kernels == other.m_kernels && m_columns == other.m_columns && m_groupSize == other.m_groupSize
        && m_bits == other.m_bits && m_groupStride == other.m_groupStride;
}

void QuantizedLinear::multiply(
    const PreparedInput& input, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride) const
{
    m_kernels->packed(packed(), input, begin, end, y, yStride);
}

void QuantizedLinear::multiply(const float* x, std::int64_t positions, float* y) const
{
    PreparedInput input;
    shape(positions, input);
    prepare(x, 0, positions, input);
    multiply(input, 0, m_rows, y, m_rows);
}

void QuantizedLinear::dequantizeRow(std::int64_t r, float* out) const
{
    const std::int64_t groups = m_columns / m_groupSize;
    const int perWord = 32 / m_bits;
    const std::uint32_t mask = (1u << m_bits) - 1;
    const std::uint32_t* words = m_words + r * (m_columns * m_bits / 32);
    for (std::int64_t c = 0; c < m_columns; ++c) {
        // At 4 bits a word holds 8 values, so column 10 is in word 1, shifted down by 2 * 4 = 8
        // bits.
        const std::uint32_t q = (words[c / perWord] >> ((c % perWord) * m_bits)) & mask;
        const std::int64_t g = r * groups + c / m_groupSize;
        out[c] = scale(g) * float(q) + bias(g);
    }
}

} // namespace veltrin::platform::lm
