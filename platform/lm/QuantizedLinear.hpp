#pragma once
// A linear layer whose weights stay as stored: affine groups of 4- or 8-bit
// values packed into little-endian 32-bit words, lowest bits first, with one
// scale and one bias per group (half or bfloat16), w = scale * q + bias.
//
// Contract
// - Points into memory it does not own (the weight mapping); it must outlive
//   the layer. The words are never copied or unpacked ahead of a product; the
//   scales and biases are converted to fp32 once, when the layer is made for
//   products (`products`), and never again.
// - A product lays its inputs out once (prepare()) and then runs any split
//   of the rows on any threads (multiply(input, begin, end, ...)); each word
//   is read from memory once per product, whatever the number of positions.
// - Shapes are checked by whoever builds it (`Decoder`). Immutable once made;
//   any thread.

#include "platform/lm/Kernels.hpp"
#include "platform/lm/SafeTensors.hpp"

#include <cstdint>
#include <vector>

namespace veltrin::platform::lm {

class QuantizedLinear {
public:
    QuantizedLinear() = default;
    // `words` [rows, columns * bits / 32]; `scales` and `biases` [rows,
    // columns / groupSize] of `scaleType` (f16 or bf16). Without `products`
    // only rows are read (dequantizeRow()).
    QuantizedLinear(const std::uint32_t* words, const void* scales, const void* biases, Dtype scaleType,
        std::int64_t rows, std::int64_t columns, int groupSize, int bits, bool products = true,
        const Kernels& kernels = lm::kernels());

    [[nodiscard]] std::int64_t rows() const { return m_rows; }
    [[nodiscard]] std::int64_t columns() const { return m_columns; }
    [[nodiscard]] std::int64_t storedBytes() const;

    // Sizes `out` for `positions` inputs, then lays out inputs [begin, end)
    // of x [positions, columns]; ranges may be laid out at once.
    void shape(std::int64_t positions, PreparedInput& out) const;
    void prepare(const float* x, std::int64_t begin, std::int64_t end, PreparedInput& out) const;
    // Whether inputs laid out for `other` serve this layer too.
    [[nodiscard]] bool takesInputOf(const QuantizedLinear& other) const;
    // y[p * yStride + r] = x_p . W_r for the rows r in [begin, end).
    void multiply(
        const PreparedInput& input, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride) const;
    // y [positions, rows] = x [positions, columns] * W^T, on this thread.
    void multiply(const float* x, std::int64_t positions, float* y) const;
    // The weights of one row as floats, `columns()` of them.
    void dequantizeRow(std::int64_t row, float* out) const;

private:
    [[nodiscard]] PackedRows packed() const;
    [[nodiscard]] float scale(std::int64_t index) const;
    [[nodiscard]] float bias(std::int64_t index) const;

    const std::uint32_t* m_words = nullptr;
    const void* m_scales = nullptr;
    const void* m_biases = nullptr;
    Dtype m_scaleType = Dtype::f16;
    std::int64_t m_rows = 0;
    std::int64_t m_columns = 0;
    int m_groupSize = 64;
    int m_bits = 4;
    const Kernels* m_kernels = nullptr;
    // For products: fp32 scales and biases [rows, m_groupStride], zero
    // padded, and the kernel's chunk tables (see PackedRows).
    std::int64_t m_groupStride = 0;
    std::vector<float> m_productScales;
    std::vector<float> m_productBiases;
    std::vector<std::int32_t> m_chunkGroups;
    std::vector<std::int32_t> m_laneGroups;
};

// The float value of a stored half or bfloat16 value.
[[nodiscard]] float toFloat(std::uint16_t stored, Dtype dtype);

} // namespace veltrin::platform::lm
