#pragma once
// The shape of a decoder-only chat model, read from its folder's
// "config.json": sizes, normalisation and rotary constants, and how its linear
// layers are quantized.
//
// Contract
// - Reads the sizes (hidden, layers, heads, key-value heads, MLP, vocabulary,
//   and the explicit head_dim), rms_norm_eps, rope_theta,
//   max_position_embeddings, tie_word_embeddings and "quantization" (or
//   "quantization_config"): group_size, bits and per-layer entries.
// - Refuses (LoadError) what the decoder cannot run: an activation other than
//   silu, rope_scaling, attention or MLP biases, sizes out of bounds, heads not
//   a multiple of key-value heads, an odd head_dim, bits other than 4 or 8, a
//   group size that is not a multiple of 32 / bits.
// - Plain value; any thread.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace veltrin::platform::lm {

struct Quantization {
    int groupSize = 64;
    int bits = 4;
    bool operator==(const Quantization&) const = default;
};

struct DecoderConfig {
    std::int64_t hidden = 0;
    std::int64_t layers = 0;
    std::int64_t heads = 0;
    std::int64_t keyValueHeads = 0;
    std::int64_t headDim = 0;
    std::int64_t mlp = 0;
    std::int64_t vocabulary = 0;
    std::int64_t maxPositions = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 10000;
    bool tiedEmbeddings = false;
    // Absent: every linear layer is stored as plain floats.
    std::optional<Quantization> quantization;
    // Per-layer exceptions by module path ("model.layers.0.mlp.down_proj"):
    // another quantization, or none (stored as plain floats).
    std::map<std::string, std::optional<Quantization>> layerQuantization;

    // How the module at `path` is stored.
    [[nodiscard]] std::optional<Quantization> quantizationOf(const std::string& path) const;

    [[nodiscard]] static DecoderConfig parse(QByteArrayView json);
    [[nodiscard]] static DecoderConfig read(const QString& folder);
};

} // namespace veltrin::platform::lm
