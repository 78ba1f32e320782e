/*
 * Reads the decoder's weights and turns encoder features into token ids by greedy search. `read`
 * cuts the file into arrays; `decode` then walks the encoder steps, adds each feature to the
 * projected state of the prediction network and takes the best token and duration from the joint
 * layer. The state moves through `step` and `project` only at the start and when a token is
 * emitted, so a run of blanks reuses the same `d`. One scratch buffer serves both gate sums and
 * logits, because the choices are made before `step` overwrites it.
 */
#include "lipreading/Transducer.hpp"

#include "models/CorruptFileError.hpp"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrin {
namespace {

// out[r] = start[r] + Σk matrix[r × columns + k] · x[k], for every row r of out;
// `start` may be `out` itself.
void multiply(const float* matrix, std::span<const float> x, const float* start, std::span<float> out)
{
    const std::size_t columns = x.size();
    for (std::size_t r = 0; r < out.size(); ++r) {
        const float* row = matrix + r * columns;
        // A compiler may not reorder float additions by default, so one running sum would resist
        // vectorising; eight separate sums can run side by side.
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
        std::size_t k = 0;
        for (; k + 8 <= columns; k += 8) {
            a0 += row[k] * x[k];
            a1 += row[k + 1] * x[k + 1];
            a2 += row[k + 2] * x[k + 2];
            a3 += row[k + 3] * x[k + 3];
            a4 += row[k + 4] * x[k + 4];
            a5 += row[k + 5] * x[k + 5];
            a6 += row[k + 6] * x[k + 6];
            a7 += row[k + 7] * x[k + 7];
        }
        for (; k < columns; ++k)
            a0 += row[k] * x[k];
        // start[r] is read before out[r] is written and no other row is touched, which is what
        // lets `step` pass `sums` as both.
        out[r] = start[r] + ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
    }
}

float sigmoid(float v)
{
    return 1.0f / (1.0f + std::exp(-v));
}

// The index of the largest of `values`; the lower index on equal values.
std::size_t largest(std::span<const float> values)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

} // namespace

Transducer Transducer::read(const QByteArray& file)
{
    // `take` checks no bounds; this test alone keeps it inside the file.
    if (file.size() != bytes)
        throw CorruptFileError(QStringLiteral("the decoder weights hold %1 bytes, not %2").arg(file.size()).arg(bytes));
    const char* at = file.constData();
    const auto take = [&at](qint64 count) {
        std::vector<float> values(static_cast<std::size_t>(count));
        for (float& value : values) {
            const quint32 bits = qFromLittleEndian<quint32>(at);
            std::memcpy(&value, &bits, sizeof value);
            at += 4;
        }
        return values;
    };
    // The order of these calls is the file layout. `input` and `recurrent` have equal sizes, so
    // swapping them would pass the size check and silently give wrong text.
    Transducer decoder;
    decoder.embedding = take(qint64(tokens) * width);
    decoder.input = take(qint64(gates) * width);
    decoder.recurrent = take(qint64(gates) * width);
    decoder.gate = take(gates);
    decoder.projection = take(qint64(width) * width);
    decoder.projectionBias = take(width);
    decoder.joint = take(qint64(outputs) * width);
    decoder.jointBias = take(outputs);
    return decoder;
}

void Transducer::step(int token, State& state, std::span<float> scratch) const
{
    // `token` is not checked: it must lie in 0 to 1024.
    const std::span<const float> x(embedding.data() + std::size_t(token) * width, width);
    const std::span<float> sums = scratch.first(gates);
    multiply(input.data(), x, gate.data(), sums);
    multiply(recurrent.data(), state.h, sums.data(), sums);
    // `sums` holds four blocks of 640, starting at 0, 640, 1280 and 1920. Both products are
    // finished by now, so h and c can be overwritten in place.
    for (std::size_t k = 0; k < std::size_t(width); ++k) {
        const float i = sigmoid(sums[k]);
        const float f = sigmoid(sums[width + k]);
        const float g = std::tanh(sums[2 * width + k]);
        const float o = sigmoid(sums[3 * width + k]);
        state.c[k] = i * g + f * state.c[k];
        state.h[k] = o * std::tanh(state.c[k]);
    }
}

void Transducer::project(std::span<const float> h, std::span<float> out) const
{
    multiply(projection.data(), h, projectionBias.data(), out.first(width));
}

std::vector<int> Transducer::decode(std::span<const float> features) const
{
    // Rounds down: 1300 values make 2 steps and the last 20 are ignored.
    const auto steps = qint64(features.size()) / width;
    if (steps == 0)
        return {};
    std::vector<float> scratch(std::max(gates, outputs));
    std::vector<float> d(width);
    std::vector<float> z(width);
    State state;
    step(blank, state, scratch);
    project(state.h, d);

    std::vector<int> ids;
    qint64 t = 0;
    int stay = 0;
    while (true) {
        const float* feature = features.data() + t * width;
        for (std::size_t k = 0; k < std::size_t(width); ++k) {
            const float sum = feature[k] + d[k];
            // std::max would pass a NaN through, as comparing with it is false, and it would
            // spread to the logits.
            z[k] = std::isnan(sum) ? 0.0f : std::max(sum, 0.0f);
        }
        const std::span<float> logits = std::span(scratch).first(outputs);
        multiply(joint.data(), z, jointBias.data(), logits);
        const auto token = int(largest(logits.first(tokens)));
        const int duration = durations[largest(logits.subspan(tokens))];
        if (token != blank) {
            ids.push_back(token);
            step(token, state, scratch);
            project(state.h, d);
        }
        int advance = duration;
        // `stay` counts the earlier tokens of this step. At 9, the token just emitted is the
        // tenth, so even a duration of 0 moves on; this also guarantees that the loop ends.
        if (token == blank || stay + 1 >= mostAtOneStep)
            advance = std::max(duration, 1);
        t += advance;
        if (t >= steps)
            return ids;
        stay = advance > 0 ? 0 : stay + 1;
    }
}

} // namespace veltrin
