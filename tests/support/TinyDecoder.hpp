#pragma once
// A tiny decoder-only chat model written by a test: "config.json" and seeded
// weights in "model.safetensors", every linear layer (and the embedding)
// quantized into affine groups by the packer below. The weights it returns are
// exactly what the stored form means, in double, so a test can run a naive
// reference beside the real decoder.

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltrin::testing {

struct TinyShape {
    std::int64_t layers = 2;
    std::int64_t hidden = 64;
    std::int64_t heads = 4;
    std::int64_t keyValueHeads = 2;
    std::int64_t headDim = 24;
    std::int64_t mlp = 96;
    std::int64_t vocabulary = 300;
    std::int64_t maxPositions = 4096;
    int groupSize = 32;
    int bits = 4;
    bool qkNorm = true;
    bool tied = false;
    double ropeTheta = 10000;
    double eps = 1e-6;
};

// Row-major values by tensor name without its suffix ("model.layers.0.mlp.up_proj",
// "model.norm"): [out, in] for a linear layer, [length] for a norm.
using TinyWeights = std::map<std::string, std::vector<double>>;

// Packs values of `bits` bits into 32-bit words, lowest bits first.
[[nodiscard]] std::vector<std::uint32_t> pack(const std::vector<std::uint32_t>& values, int bits);

// The config.json text of a shape.
[[nodiscard]] std::string tinyConfig(const TinyShape& shape);

// Writes config.json and model.safetensors into `folder` (made if needed).
TinyWeights writeTinyDecoder(const QString& folder, const TinyShape& shape, std::uint32_t seed);

// The shipped formatting model's shape (hidden 1024, 16 query and 8
// key-value heads of 128, MLP 3072, vocabulary 151,936, 4-bit groups of 64,
// 40,960 positions) with `layers` of its 28 layers.
[[nodiscard]] TinyShape formattingShape(std::int64_t layers = 28);

// Writes a decoder of `shape` with random packed words, scales and biases
// straight to disk, keeping no weights: for benchmarks of full-size shapes.
void writeRandomDecoder(const QString& folder, const TinyShape& shape, std::uint32_t seed);

// A safetensors file from a header text and the data after it.
[[nodiscard]] std::string safetensorsFile(const std::string& header, const std::string& data);

} // namespace veltrin::testing
