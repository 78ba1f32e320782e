#include "platform/lm/Kernels.hpp"

#include "platform/lm/VectorKernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>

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

void rmsNormScalar(const float* x, const float* weight, std::int64_t n, double eps, float* out)
{
    double squares = 0;
    for (std::int64_t i = 0; i < n; ++i)
        squares += double(x[i]) * double(x[i]);
    const auto factor = float(1 / std::sqrt(squares / double(n) + eps));
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = x[i] * factor * weight[i];
}

void siluScalar(float* gate, const float* up, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
}

// The plain forms where a build has none of its own.
Kernels withPlainSteps(Kernels k)
{
    if (!k.rmsNorm)
        k.rmsNorm = rmsNormScalar;
    if (!k.silu)
        k.silu = siluScalar;
    return k;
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
    k.attend = vector::attendPlain<dotHalfScalar, addHalfScalar>;
    return k;
}

// The matrix unit with bfloat16 products, and the system's leave to use its
// registers (asked for once; Linux keeps them off until a process asks).
bool hasMatrixUnit()
{
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        const bool tile = (d >> 24) & 1u;
        const bool bf16Tiles = (d >> 22) & 1u;
        unsigned a1 = 0, b1 = 0, c1 = 0, d1 = 0;
        const bool bf16Vectors = __get_cpuid_count(7, 1, &a1, &b1, &c1, &d1) && ((a1 >> 5) & 1u);
        constexpr long requestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
        constexpr long tileData = 18; // XFEATURE_XTILEDATA
        return tile && bf16Tiles && bf16Vectors && syscall(SYS_arch_prctl, requestPermission, tileData) == 0;
    }();
    return has;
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
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma");
    case Isa::amx:
        return runs(Isa::avx512) && hasMatrixUnit();
    case Isa::vnni:
        return runs(Isa::avx512) && __builtin_cpu_supports("avx512vnni");
    case Isa::avx2Fixed:
        return runs(Isa::avx2);
    }
    return false;
}

// The matrix unit's build with the 8-bit products of one position of the
// VNNI build (every processor with the unit has them): a product of bytes
// goes to that build, any other to the unit's.
void (*tilesOrVectors)(const PackedRows&, const PreparedInput&, std::int64_t, std::int64_t, float*, std::int64_t)
    = nullptr;
const Kernels* integers = nullptr;

void bytesOrTiles(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    (in.bytes ? integers->packed : tilesOrVectors)(w, in, begin, end, y, yStride);
}

Kernels withBytesOf(Kernels k, const Kernels& vnni)
{
    if (!vnni.bytesOfOne)
        return k;
    tilesOrVectors = k.packed;
    integers = &vnni;
    k.packed = bytesOrTiles;
    k.bytesOfOne = true;
    k.bytesPosition = vnni.bytesPosition;
    return k;
}

} // namespace

const Kernels* kernels(Isa isa)
{
    static const Kernels scalar = withPlainSteps(scalarTable());
    // A build's table is made only where it runs: the code that fills it is
    // compiled for its instruction set too.
    static const Kernels avx2 = runs(Isa::avx2) ? withPlainSteps(vector::avx2()) : Kernels {};
    static const Kernels avx512 = runs(Isa::avx512) ? withPlainSteps(vector::avx512()) : Kernels {};
    static const Kernels vnni = runs(Isa::vnni) ? withPlainSteps(vector::vnni()) : Kernels {};
    static const Kernels amx = runs(Isa::amx) ? withBytesOf(withPlainSteps(vector::amx()), vnni) : Kernels {};
    static const Kernels avx2Fixed = runs(Isa::avx2Fixed) ? withPlainSteps(vector::avx2Fixed()) : Kernels {};
    if (!runs(isa))
        return nullptr;
    switch (isa) {
    case Isa::scalar:
        return &scalar;
    case Isa::avx2:
        return &avx2;
    case Isa::avx512:
        return &avx512;
    case Isa::amx:
        return &amx;
    case Isa::vnni:
        return &vnni;
    case Isa::avx2Fixed:
        return &avx2Fixed;
    }
    return nullptr;
}

const Kernels& kernels()
{
    static const Kernels& best = []() -> const Kernels& {
        for (const Isa isa : { Isa::amx, Isa::vnni, Isa::avx512, Isa::avx2Fixed }) {
            if (const Kernels* found = kernels(isa))
                return *found;
        }
        return *kernels(Isa::scalar);
    }();
    return best;
}

namespace {

// to[g * stride] = the sum of group g's inputs, each added in order; eight
// groups at a time, so the additions of one wait on no other's.
void groupSums(const float* from, std::int64_t groups, std::int64_t groupSize, float* to, std::int64_t stride)
{
    std::int64_t g = 0;
    for (; g + 8 <= groups; g += 8) {
        float sums[8] = {};
        for (std::int64_t i = 0; i < groupSize; ++i) {
            for (int k = 0; k < 8; ++k)
                sums[k] += from[(g + k) * groupSize + i];
        }
        for (int k = 0; k < 8; ++k)
            to[(g + k) * stride] = sums[k];
    }
    for (; g < groups; ++g) {
        float sum = 0;
        for (std::int64_t i = 0; i < groupSize; ++i)
            sum += from[g * groupSize + i];
        to[g * stride] = sum;
    }
}

} // namespace

bool tiled(const Kernels& kernels, const PackedRows& rows, std::int64_t positions)
{
    const std::int64_t columns = rows.wordsPerRow * (32 / rows.bits);
    return kernels.tiledFrom > 0 && positions >= kernels.tiledFrom && columns % (32 * rows.groups) == 0;
}

bool fixedPoint(const Kernels& kernels, const PackedRows& rows, std::int64_t positions)
{
    if (kernels.fixedFrom == 0 || positions < kernels.fixedFrom || rows.bits != 4 || rows.groups == 0)
        return false;
    const std::int64_t columns = rows.wordsPerRow * 8;
    return columns % rows.groups == 0 && columns / rows.groups <= 1024 && 1024 % (columns / rows.groups) == 0;
}

bool inBytes(const Kernels& kernels, const PackedRows& rows, std::int64_t positions)
{
    if (!kernels.bytesOfOne || positions != 1 || rows.bits != 4 || rows.groups == 0)
        return false;
    const std::int64_t columns = rows.wordsPerRow * 8;
    return columns % rows.groups == 0 && columns / rows.groups % 8 == 0;
}

void shapeInput(const Kernels& kernels, const PackedRows& rows, std::int64_t positions, PreparedInput& out)
{
    out.positions = positions;
    out.tiled = tiled(kernels, rows, positions);
    out.broadcast = false;
    out.fixed = !out.tiled && fixedPoint(kernels, rows, positions);
    out.bytes = !out.tiled && !out.fixed && inBytes(kernels, rows, positions);
    if (out.bytes) {
        // Every byte, step and sum is written when the position is laid out.
        const std::int64_t chunks = (rows.wordsPerRow + kernels.lanes - 1) / kernels.lanes;
        out.stride = 0;
        out.parts.resize(std::size_t(chunks * kernels.lanes * 16 / 2));
        out.values.resize(std::size_t(chunks * kernels.lanes));
        out.sums.resize(std::size_t(rows.groupStride));
        return;
    }
    if (out.fixed) {
        // Every position's values, steps and sums are written when it is
        // laid out.
        const std::int64_t columns = rows.wordsPerRow * 8;
        out.stride = columns;
        out.parts.resize(std::size_t(positions * columns));
        out.values.resize(std::size_t(positions * rows.groupStride));
        out.sums.resize(std::size_t(positions * rows.groupStride));
        return;
    }
    if (out.tiled) {
        const std::int64_t tiles = (positions + 15) / 16;
        const std::int64_t steps = rows.wordsPerRow * (32 / rows.bits) / 32;
        out.stride = 0;
        out.values.clear();
        // Every position's parts and sums are written when it is laid out;
        // what the last tile holds past them meets no result, so a pass
        // reusing the room does not clear it.
        out.parts.resize(std::size_t(tiles * steps * 3 * 512));
        out.sums.resize(std::size_t(tiles * rows.groupStride * 16));
        return;
    }
    out.parts.clear();
    const int perWord = 32 / rows.bits;
    const std::int64_t lanes = kernels.lanes;
    const std::int64_t chunks = (rows.wordsPerRow + lanes - 1) / lanes;
    out.broadcast = kernels.broadcastFrom > 0 && positions >= kernels.broadcastFrom;
    out.stride = chunks * lanes * perWord + (out.broadcast ? rows.groups : 0);
    // Every value and sum, the room past a row's own included, is written
    // when its position is laid out: a pass reusing the room does not
    // clear it first (a prefill's inputs are tens of megabytes a layer).
    out.values.resize(std::size_t(positions * out.stride));
    if (out.broadcast)
        out.sums.clear();
    else
        out.sums.resize(std::size_t(positions * rows.groupStride));
}

void prepareRange(const Kernels& kernels, const PackedRows& rows, std::int64_t columns, const float* x,
    std::int64_t begin, std::int64_t end, PreparedInput& out)
{
    const int perWord = 32 / rows.bits;
    const std::int64_t lanes = kernels.lanes;
    const std::int64_t groupSize = columns / rows.groups;
    if (out.bytes) {
        if (begin < end) {
            kernels.bytesPosition(x, columns, groupSize, reinterpret_cast<std::int8_t*>(out.parts.data()),
                out.values.data(), out.sums.data());
            std::fill(out.sums.begin() + rows.groups, out.sums.end(), 0.0f);
        }
        return;
    }
    if (out.fixed) {
        for (std::int64_t p = begin; p < end; ++p) {
            const PositionTile t = positionTile(out.positions, kernels.fixedTile, p);
            const std::int64_t j = p - t.first;
            const float* from = x + p * columns;
            kernels.fixedPosition(from, columns, groupSize, t.count, out.parts.data() + t.first * columns + 2 * j,
                out.values.data() + t.first * rows.groupStride + j);
            groupSums(from, rows.groups, groupSize, out.sums.data() + t.first * rows.groupStride + j, t.count);
        }
        return;
    }
    if (out.tiled) {
        const std::int64_t steps = columns / 32;
        int column[32];
        for (int i = 0; i < 32; ++i)
            column[i] = tiledColumn(i, rows.bits);
        for (std::int64_t p = begin; p < end; ++p) {
            const float* from = x + p * columns;
            const std::int64_t tile = p / 16;
            const std::int64_t n = p % 16;
            // A tile whose positions all lie in the range is split whole
            // (no other range writes its rows).
            const std::int64_t tileEnd = std::min((tile + 1) * 16, out.positions);
            if (kernels.splitTile && n == 0 && end >= tileEnd) {
                for (std::int64_t q = p; q < tileEnd; ++q)
                    groupSums(x + q * columns, rows.groups, groupSize,
                        out.sums.data() + tile * rows.groupStride * 16 + q % 16, 16);
                kernels.splitTile(from, columns, int(tileEnd - p), steps, rows.bits, tile, out.parts.data());
                p = tileEnd - 1;
                continue;
            }
            groupSums(from, rows.groups, groupSize, out.sums.data() + tile * rows.groupStride * 16 + n, 16);
            if (kernels.splitPosition) {
                kernels.splitPosition(from, steps, rows.bits, p, out.parts.data());
                continue;
            }
            for (std::int64_t s = 0; s < steps; ++s) {
                std::uint16_t* step = out.parts.data() + (tile * steps + s) * 3 * 512 + n * 2;
                const float* values = from + s * 32;
                for (int i = 0; i < 32; ++i) {
                    std::uint16_t parts[3];
                    splitBfloat16(values[column[i]], parts);
                    std::uint16_t* at = step + (i / 2) * 32 + i % 2;
                    at[0] = parts[0];
                    at[512] = parts[1];
                    at[1024] = parts[2];
                }
            }
        }
        return;
    }
    if (out.broadcast) {
        // A chunk's values (`lanes` words) at a time, each position's read in
        // order into the chunk's room: the positions' rows lie a multiple of
        // 4 KB apart, and reading them value by value across the positions
        // would keep evicting one another from the same cache sets.
        const std::int64_t length = out.stride - rows.groups;
        const std::int64_t chunkValues = lanes * perWord;
        for (std::int64_t p = begin; p < end;) {
            const PositionTile tile = positionTile(out.positions, kernels.broadcastTile, p);
            const std::int64_t last = std::min(end, tile.first + tile.count);
            float* to = out.values.data() + tile.first * out.stride;
            for (std::int64_t c = 0; c * lanes < rows.wordsPerRow; ++c) {
                const std::int64_t words = std::min(lanes, rows.wordsPerRow - c * lanes);
                for (std::int64_t q = p; q < last; ++q) {
                    const float* from = x + q * columns + c * chunkValues;
                    float* slot = to + c * chunkValues * tile.count + (q - tile.first);
                    for (std::int64_t w = 0; w < words; ++w) {
                        for (int j = 0; j < perWord; ++j)
                            slot[(j * lanes + w) * tile.count] = from[w * perWord + j];
                    }
                    // The room past the row's last word.
                    for (std::int64_t w = words; w < lanes; ++w) {
                        for (int j = 0; j < perWord; ++j)
                            slot[(j * lanes + w) * tile.count] = 0.0f;
                    }
                }
            }
            for (std::int64_t q = p; q < last; ++q)
                groupSums(
                    x + q * columns, rows.groups, groupSize, to + length * tile.count + (q - tile.first), tile.count);
            p = last;
        }
        return;
    }
    const std::int64_t paddedWords = (rows.wordsPerRow + lanes - 1) / lanes * lanes;
    for (std::int64_t p = begin; p < end; ++p) {
        const float* from = x + p * columns;
        float* to = out.values.data() + p * out.stride;
        for (std::int64_t word = 0; word < paddedWords; ++word) {
            float* chunk = to + (word / lanes) * lanes * perWord + word % lanes;
            for (int j = 0; j < perWord; ++j)
                chunk[j * lanes] = word < rows.wordsPerRow ? from[word * perWord + j] : 0.0f;
        }
        float* sums = out.sums.data() + p * rows.groupStride;
        groupSums(from, rows.groups, groupSize, sums, 1);
        std::fill(sums + rows.groups, sums + rows.groupStride, 0.0f);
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
