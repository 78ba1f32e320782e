#include "platform/lm/Kernels.hpp"

#include "platform/lm/VectorKernels.hpp"

#include <bit>
#include <cmath>

namespace veltrin::platform::lm {

namespace {

// One word a chunk: the same sums as the vector builds, lane by lane.
void packedScalar(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    const int perWord = 32 / w.bits;
    const std::uint32_t mask = (1u << w.bits) - 1;
    for (std::int64_t r = begin; r < end; ++r) {
        const std::uint32_t* words = w.words + r * w.wordsPerRow;
        const float* scales = w.scales + r * w.groupStride;
        const float* biases = w.biases + r * w.groupStride;
        for (std::int64_t p = 0; p < in.positions; ++p) {
            const float* x = in.values.data() + p * in.stride;
            float total = 0;
            for (std::int64_t c = 0; c < w.wordsPerRow; ++c) {
                float sum = 0;
                for (int j = 0; j < perWord; ++j)
                    sum += float((words[c] >> (j * w.bits)) & mask) * x[c * perWord + j];
                total += sum * scales[w.chunkGroups[c]];
            }
            const float* sums = in.sums.data() + p * w.groupStride;
            float bias = 0;
            for (std::int64_t g = 0; g < w.groups; ++g)
                bias += biases[g] * sums[g];
            y[p * yStride + r] = total + bias;
        }
    }
}

float dotScalar(const float* a, const float* b, std::int64_t n)
{
    float total = 0;
    for (std::int64_t i = 0; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

float dotHalfScalar(const float* a, const std::uint16_t* b, std::int64_t n)
{
    float total = 0;
    for (std::int64_t i = 0; i < n; ++i)
        total += a[i] * fromHalf(b[i]);
    return total;
}

void addHalfScalar(float weight, const std::uint16_t* values, float* out, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        out[i] += weight * fromHalf(values[i]);
}

void toHalfScalar(const float* from, std::uint16_t* to, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        to[i] = toHalf(from[i]);
}

Kernels scalarTable()
{
    Kernels k;
    k.isa = Isa::scalar;
    k.lanes = 1;
    k.packed = packedScalar;
    k.dot = dotScalar;
    k.dotHalf = dotHalfScalar;
    k.addHalf = addHalfScalar;
    k.toHalf = toHalfScalar;
    return k;
}

bool runs(Isa isa)
{
    __builtin_cpu_init();
    switch (isa) {
    case Isa::scalar:
        return true;
    case Isa::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    case Isa::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma");
    }
    return false;
}

} // namespace

const Kernels* kernels(Isa isa)
{
    static const Kernels scalar = scalarTable();
    static const Kernels avx2 = vector::avx2();
    static const Kernels avx512 = vector::avx512();
    if (!runs(isa))
        return nullptr;
    switch (isa) {
    case Isa::scalar:
        return &scalar;
    case Isa::avx2:
        return &avx2;
    case Isa::avx512:
        return &avx512;
    }
    return nullptr;
}

const Kernels& kernels()
{
    static const Kernels& best = []() -> const Kernels& {
        for (const Isa isa : { Isa::avx512, Isa::avx2 }) {
            if (const Kernels* found = kernels(isa))
                return *found;
        }
        return *kernels(Isa::scalar);
    }();
    return best;
}

void shapeInput(const Kernels& kernels, const PackedRows& rows, std::int64_t positions, PreparedInput& out)
{
    const int perWord = 32 / rows.bits;
    const std::int64_t lanes = kernels.lanes;
    const std::int64_t chunks = (rows.wordsPerRow + lanes - 1) / lanes;
    out.positions = positions;
    out.stride = chunks * lanes * perWord;
    out.values.assign(std::size_t(positions * out.stride), 0.0f);
    out.sums.assign(std::size_t(positions * rows.groupStride), 0.0f);
}

void prepareRange(const Kernels& kernels, const PackedRows& rows, std::int64_t columns, const float* x,
    std::int64_t begin, std::int64_t end, PreparedInput& out)
{
    const int perWord = 32 / rows.bits;
    const std::int64_t lanes = kernels.lanes;
    const std::int64_t groupSize = columns / rows.groups;
    for (std::int64_t p = begin; p < end; ++p) {
        const float* from = x + p * columns;
        float* to = out.values.data() + p * out.stride;
        for (std::int64_t word = 0; word < rows.wordsPerRow; ++word) {
            float* chunk = to + (word / lanes) * lanes * perWord + word % lanes;
            for (int j = 0; j < perWord; ++j)
                chunk[j * lanes] = from[word * perWord + j];
        }
        float* sums = out.sums.data() + p * rows.groupStride;
        for (std::int64_t g = 0; g < rows.groups; ++g) {
            float sum = 0;
            for (std::int64_t i = 0; i < groupSize; ++i)
                sum += from[g * groupSize + i];
            sums[g] = sum;
        }
    }
}

float fromHalf(std::uint16_t half)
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

std::uint16_t toHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = std::uint16_t((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) // NaN: quiet, the top of its payload kept
        return std::uint16_t(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    if (magnitude >= 0x477ff000u) // 65520 and above round to infinity
        return std::uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u) {
        // Below 2^-14: a multiple of 2^-24, exact after scaling, rounded to
        // nearest even by the default rounding mode (1024 is the smallest
        // normal half, which the same bits encode).
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;
        return std::uint16_t(sign | std::uint16_t(std::nearbyint(scaled)));
    }
    const std::uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
    return std::uint16_t(sign | ((rounded - 0x38000000u) >> 13));
}

} // namespace veltrin::platform::lm
