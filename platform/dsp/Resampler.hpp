#pragma once
// Turns captured audio (16-bit signed samples, 24000 Hz, one channel) into
// what speech readers take (32-bit float samples, 16000 Hz, one channel),
// with a converter of mastering quality.
//
// Contract
// - One resampler serves one stream: the filter state carries from one
//   `convert` to the next, so a stream cut into any buffers gives the same
//   samples as the whole; how many come out of each buffer is not fixed.
// - `flush` ends the stream and gives what the converter still held; after it
//   the resampler takes nothing more (`convert` and `flush` throw
//   `ResampleError`). Over a whole stream of N samples, about ⅔ N come out.
// - Setting up or converting throws `ResampleError` on failure.
// - Not thread-safe: one thread at a time.

#include <QtGlobal>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrin::platform {

class ResampleError : public std::runtime_error {
public:
    explicit ResampleError(const std::string& reason);
};

class Resampler {
public:
    static constexpr int inputRate = 24000;
    static constexpr int outputRate = 16000;

    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    [[nodiscard]] std::vector<float> convert(std::span<const qint16> samples);
    [[nodiscard]] std::vector<float> flush();

private:
    struct Converter;
    std::unique_ptr<Converter> m_converter; // null once flushed
};

} // namespace veltrin::platform
