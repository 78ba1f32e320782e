#pragma once
// The token-and-duration transducer decoder of lip reading, run on the
// processor over the weights of "tdt.bin": an LSTM prediction network of
// width 640 with an embedding of 1025 ids (1024 is the blank, also the start
// token), an output projection into the joint space, and a joint layer of
// 1025 token logits and 5 duration logits (0 to 4 encoder steps).
//
// Contract
// - `read` takes the file's bytes: exactly `bytes` of little-endian 32-bit
//   floats, eight arrays back to back in the order of the fields below. Any
//   other size throws `CorruptFileError`.
// - `decode` is greedy: at each encoder step the best token (the lower id on
//   equal logits) and the best duration; a token other than the blank is
//   emitted and fed to the prediction network. The blank always advances at
//   least one step, and at most ten tokens come from one step. Fewer than 640
//   feature values give no ids; a feature that is not a number counts as 0.
// - Immutable once read; any number of threads may decode at once. Each
//   `decode` allocates its vectors once, never per step.

#include <QByteArray>

#include <array>
#include <span>
#include <vector>

namespace veltrin {

class Transducer {
public:
    static constexpr int width = 640;
    static constexpr int gates = 4 * width;
    static constexpr int tokens = 1025; // ids 0 to 1023 and the blank
    static constexpr int blank = 1024;
    static constexpr int outputs = tokens + 5;
    static constexpr std::array<int, 5> durations { 0, 1, 2, 3, 4 };
    static constexpr int mostAtOneStep = 10;
    static constexpr qint64 floats = qint64(tokens) * width + 2 * qint64(gates) * width + gates + qint64(width) * width
        + width + qint64(outputs) * width + outputs;
    static constexpr qint64 bytes = floats * 4;

    // The prediction network's state: hidden and cell vectors.
    struct State {
        std::vector<float> h = std::vector<float>(width, 0.0f);
        std::vector<float> c = std::vector<float>(width, 0.0f);
    };

    [[nodiscard]] static Transducer read(const QByteArray& file);

    // One step of the prediction network on `token`; `scratch` holds `gates` floats.
    void step(int token, State& state, std::span<float> scratch) const;
    // The projection of `h` into the joint space: `width` floats into `out`.
    void project(std::span<const float> h, std::span<float> out) const;

    [[nodiscard]] std::vector<int> decode(std::span<const float> features) const;

    std::vector<float> embedding; // tokens × width
    std::vector<float> input; // gates × width
    std::vector<float> recurrent; // gates × width
    std::vector<float> gate; // gates
    std::vector<float> projection; // width × width
    std::vector<float> projectionBias; // width
    std::vector<float> joint; // outputs × width
    std::vector<float> jointBias; // outputs
};

} // namespace veltrin
