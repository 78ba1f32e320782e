#pragma once
// A linear layer whose weights stay as stored: affine groups of 4- or 8-bit
// values packed into little-endian 32-bit words, lowest bits first, with one
// scale and one bias per group (half or bfloat16), w = scale * q + bias.
//
// Contract
// - Points into memory it does not own (the weight mapping); it must outlive
//   the layer. Nothing is copied or unpacked at load.
// - multiply() dequantises one group tile at a time into every position of
//   the pass, so each stored byte is read once per pass; rows are split over
//   LibTorch's intra-op threads. Arithmetic in fp32.
// - Shapes are checked by whoever builds it (`Decoder`); any thread.

#include "platform/lm/SafeTensors.hpp"

#include <cstdint>

namespace veltrin::platform::lm {

class QuantizedLinear {
public:
    QuantizedLinear() = default;
    // `words` [rows, columns * bits / 32]; `scales` and `biases` [rows,
    // columns / groupSize] of `scaleType` (f16 or bf16).
    QuantizedLinear(const std::uint32_t* words, const void* scales, const void* biases, Dtype scaleType,
        std::int64_t rows, std::int64_t columns, int groupSize, int bits);

    [[nodiscard]] std::int64_t rows() const { return m_rows; }
    [[nodiscard]] std::int64_t columns() const { return m_columns; }
    [[nodiscard]] std::int64_t storedBytes() const;

    // y [positions, rows] = x [positions, columns] * W^T.
    void multiply(const float* x, std::int64_t positions, float* y) const;
    // The weights of one row as floats, `columns()` of them.
    void dequantizeRow(std::int64_t row, float* out) const;

private:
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
};

// The float value of a stored half or bfloat16 value.
[[nodiscard]] float toFloat(std::uint16_t stored, Dtype dtype);

} // namespace veltrin::platform::lm
