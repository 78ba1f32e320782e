#include "platform/lm/Kernels.hpp"
#include "platform/lm/QuantizedLinear.hpp"
#include "platform/lm/ThreadChoice.hpp"
#include "platform/lm/WorkerPool.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <c10/util/Half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

using namespace veltrin::platform::lm;

namespace {

std::vector<const Kernels*> builds()
{
    std::vector<const Kernels*> found;
    for (const Isa isa : { Isa::scalar, Isa::avx2, Isa::avx512 }) {
        if (const Kernels* k = kernels(isa))
            found.push_back(k);
    }
    return found;
}

const char* name(Isa isa)
{
    return isa == Isa::vnni     ? "vnni"
        : isa == Isa::avx2Fixed ? "avx2 fixed"
        : isa == Isa::amx       ? "amx"
        : isa == Isa::avx512    ? "avx512"
        : isa == Isa::avx2      ? "avx2"
                                : "scalar";
}

struct Shape {
    const char* what;
    std::int64_t rows, columns;
    int groupSize, bits;
    std::int64_t positions;
    Dtype scaleType;
    float scaleMagnitude; // scales drawn from +-[magnitude / 2, magnitude]
    // When not zero: every 97th input is this, so the groups that hold one
    // have a largest value far above the others'.
    float outlier = 0;
};

// Packed random weights with their scales and biases as stored.
struct Packed {
    std::vector<std::uint32_t> words;
    std::vector<std::uint16_t> scales, biases;
};

std::uint16_t stored(float value, Dtype type)
{
    return type == Dtype::bf16 ? std::uint16_t(std::bit_cast<std::uint32_t>(value) >> 16) : c10::Half(value).x;
}

Packed packed(const Shape& s, std::mt19937& engine)
{
    std::uniform_int_distribution<std::uint32_t> value(0, (1u << s.bits) - 1);
    std::uniform_real_distribution<float> unit(0.5f, 1.0f);
    std::bernoulli_distribution negative(0.5);
    std::vector<std::uint32_t> values(std::size_t(s.rows * s.columns));
    for (auto& v : values)
        v = value(engine);
    Packed p;
    p.words = veltrin::testing::pack(values, s.bits);
    const auto groups = std::size_t(s.rows * s.columns / s.groupSize);
    for (std::size_t g = 0; g < groups; ++g) {
        const float scale = unit(engine) * s.scaleMagnitude * (negative(engine) ? -1.0f : 1.0f);
        p.scales.push_back(stored(scale, s.scaleType));
        // Centred on zero where the stored type holds the bias.
        float bias = -scale * float(1 << (s.bits - 1));
        if (s.scaleType == Dtype::f16 && std::abs(bias) > 65504.0f)
            bias = -scale;
        p.biases.push_back(stored(bias, s.scaleType));
    }
    return p;
}

// Each shape's product on each build against the weights dequantised and
// multiplied in double; `split` runs the rows in two calls, at row 16, as the
// decoder splits them.
void expectAgreement(const std::vector<Shape>& shapes, const std::vector<const Kernels*>& kernels, bool split = false)
{
    std::mt19937 engine(3);
    for (const Shape& s : shapes) {
        const Packed p = packed(s, engine);
        std::normal_distribution<float> normal;
        std::vector<float> x(std::size_t(s.positions * s.columns));
        for (auto& v : x)
            v = normal(engine);
        for (std::size_t i = 0; s.outlier != 0 && i < x.size(); i += 97)
            x[i] = s.outlier;
        const QuantizedLinear reference(p.words.data(), p.scales.data(), p.biases.data(), s.scaleType, s.rows,
            s.columns, s.groupSize, s.bits, false);
        std::vector<std::vector<float>> weights(std::size_t(s.rows), std::vector<float>(std::size_t(s.columns)));
        for (std::int64_t r = 0; r < s.rows; ++r)
            reference.dequantizeRow(r, weights[std::size_t(r)].data());
        for (const Kernels* k : kernels) {
            const QuantizedLinear layer(p.words.data(), p.scales.data(), p.biases.data(), s.scaleType, s.rows,
                s.columns, s.groupSize, s.bits, true, *k);
            // Inputs in fixed point are off by at most half a step each: the
            // largest magnitude of their group over 65534 (16 bits), or over
            // 65024 (two bytes).
            PreparedInput probe;
            layer.shape(s.positions, probe);
            const bool rounded = probe.fixed || probe.bytes;
            std::vector<double> halfSteps;
            if (rounded) {
                for (std::int64_t t = 0; t < s.positions; ++t) {
                    for (std::int64_t g = 0; g < s.columns / s.groupSize; ++g) {
                        const auto* from = x.data() + t * s.columns + g * s.groupSize;
                        double largest = 0;
                        for (std::int64_t c = 0; c < s.groupSize; ++c)
                            largest = std::max(largest, double(std::abs(from[c])));
                        halfSteps.push_back(largest / (probe.fixed ? 65534.0 : 65024.0));
                    }
                }
            }
            std::vector<float> y(std::size_t(s.positions * s.rows));
            if (split && s.rows > 16) {
                PreparedInput input;
                layer.shape(s.positions, input);
                layer.prepare(x.data(), 0, s.positions, input);
                layer.multiply(input, 16, s.rows, y.data(), s.rows);
                layer.multiply(input, 0, 16, y.data(), s.rows);
            } else {
                layer.multiply(x.data(), s.positions, y.data());
            }
            for (std::int64_t t = 0; t < s.positions; ++t) {
                for (std::int64_t r = 0; r < s.rows; ++r) {
                    double exact = 0;
                    double magnitude = 0;
                    double rounding = 0;
                    for (std::int64_t c = 0; c < s.columns; ++c) {
                        const double weight = weights[std::size_t(r)][std::size_t(c)];
                        const double term = weight * double(x[std::size_t(t * s.columns + c)]);
                        exact += term;
                        magnitude += std::abs(term);
                        if (rounded) {
                            const auto g = std::size_t(t * (s.columns / s.groupSize) + c / s.groupSize);
                            // The integer's share: the bias meets the input as given.
                            const double bias
                                = toFloat(p.biases[std::size_t((r * s.columns + c) / s.groupSize)], s.scaleType);
                            rounding += std::abs(weight - bias) * halfSteps[g];
                        }
                    }
                    // fp32 sums of a few thousand terms, the biases as
                    // bias x the group's input sum.
                    ASSERT_NEAR(y[std::size_t(t * s.rows + r)], exact, 2e-6 * magnitude + rounding)
                        << s.what << ", " << name(k->isa) << ", row " << r << ", position " << t;
                }
            }
        }
    }
}

TEST(Kernels, EveryBuildAgreesWithTheDequantisedWeightsInDouble)
{
    // Ragged on purpose: rows odd, rows' words not a multiple of 8 or 16,
    // groups of 3 or 12 words, position counts between the tiles' sizes.
    const std::vector<Shape> shapes = {
        { "4-bit, groups of 64, one position", 37, 1024, 64, 4, 1, Dtype::f16, 0.01f },
        { "4-bit, groups of 32, a draft of 25", 19, 96, 32, 4, 25, Dtype::f16, 0.05f },
        { "4-bit, three blocks of rows, a draft of 25", 131, 256, 64, 4, 25, Dtype::f16, 0.02f },
        { "8-bit, three blocks of rows, 17 positions", 150, 64, 32, 8, 17, Dtype::bf16, 0.01f },
        { "4-bit, groups of 96 (12 words)", 5, 288, 96, 4, 11, Dtype::bf16, 0.02f },
        { "8-bit, groups of 32, 3 positions", 3, 32, 32, 8, 3, Dtype::f16, 0.01f },
        { "8-bit, groups of 64, a prefill block", 33, 192, 64, 8, 41, Dtype::bf16, 0.003f },
        { "4-bit, groups of 8 (one word)", 9, 40, 8, 4, 7, Dtype::f16, 0.1f },
        // Products of many positions: rows past a panel of 32 with a ragged
        // last panel, each row's values past two of the panel's segments with
        // a ragged last chunk, tiles of positions of two sizes, and more
        // groups than a panel takes after its values.
        { "4-bit, groups of 64, past two segments, 25 positions", 45, 2112, 64, 4, 25, Dtype::f16, 0.02f },
        { "8-bit, groups of 32, past a segment, 13 positions", 40, 1280, 32, 8, 13, Dtype::bf16, 0.01f },
        { "4-bit, groups of 8, more groups than a segment, 12 positions", 3, 4160, 8, 4, 12, Dtype::f16, 0.05f },
        // Past the first block of 32 tiles of positions, whose inputs meet
        // every panel before the next segment's: with a segment after the
        // first, and with more groups than a panel takes.
        { "4-bit, groups of 64, past a segment, 400 positions", 40, 1088, 64, 4, 400, Dtype::f16, 0.02f },
        { "4-bit, groups of 8, more groups than a segment, 400 positions", 3, 4160, 8, 4, 400, Dtype::f16, 0.05f },
        { "largest half scales", 4, 128, 32, 4, 5, Dtype::f16, 60000.0f },
        { "smallest half scales (subnormal)", 4, 128, 32, 4, 5, Dtype::f16, 1e-7f },
        { "large bfloat16 scales", 4, 128, 64, 8, 2, Dtype::bf16, 1e30f },
    };
    expectAgreement(shapes, builds());
    expectAgreement(shapes, builds(), true);
}

TEST(Kernels, ProductsOfManyPositionsAgreeWithTheDequantisedWeightsInDouble)
{
    // Each vector build's products of many positions (inputs laid out for
    // broadcasting), whatever its panel of rows and tile of positions: the
    // fewest positions it takes them from, two tiles, tiles of two sizes,
    // more tiles than a block holds; rows fewer than half an AVX2 panel of
    // 16, past it by one, odd and ragged past an AVX-512 panel of 32; rows
    // of one short chunk, of chunks of words in two groups, past a segment
    // of 1,024 values; 4 and 8 bits; few groups, and more groups than a
    // segment holds values (an AVX-512 panel takes the biases after its
    // values, or in segments of their own); scales at the stored types'
    // edges.
    std::vector<const Kernels*> wide;
    for (const Kernels* k : builds()) {
        if (k->broadcastFrom > 0)
            wide.push_back(k);
    }
    if (kernels(Isa::avx2)) {
        ASSERT_FALSE(wide.empty()) << "the AVX2 build takes products of many positions";
    }
    for (const Kernels* k : wide) {
        const std::int64_t from = k->broadcastFrom;
        const std::int64_t tile = k->broadcastTile;
        const std::vector<Shape> shapes = {
            { "4-bit, groups of 8, one short chunk, the fewest positions", 7, 40, 8, 4, from, Dtype::f16, 0.1f },
            { "8-bit, groups of 32, one chunk, two tiles", 9, 32, 32, 8, std::max(from, tile + 1), Dtype::bf16, 0.01f },
            { "4-bit, groups of 96 (12 words), two tile sizes", 17, 288, 96, 4, 2 * tile + 1, Dtype::f16, 0.02f },
            { "4-bit, groups of 64, past two segments", 45, 2112, 64, 4, 3 * tile - 1, Dtype::f16, 0.02f },
            { "8-bit, groups of 32, past a segment", 40, 1280, 32, 8, from + 5, Dtype::bf16, 0.01f },
            { "8-bit, groups of 64, odd rows", 33, 192, 64, 8, 41, Dtype::bf16, 0.003f },
            { "4-bit, groups of 8, more groups than a segment", 3, 8320, 8, 4, tile + 3, Dtype::f16, 0.05f },
            { "4-bit, groups of 32, past a block of tiles", 21, 1088, 32, 4, 400, Dtype::f16, 0.02f },
            { "8-bit, groups of 8, biases of their own, past a block", 12, 640, 8, 8, 401, Dtype::bf16, 0.01f },
            { "largest half scales", 4, 128, 32, 4, from, Dtype::f16, 60000.0f },
            { "smallest half scales (subnormal)", 19, 128, 32, 4, from + 1, Dtype::f16, 1e-7f },
            { "large bfloat16 scales", 4, 128, 64, 8, tile + 2, Dtype::bf16, 1e30f },
        };
        for (const Shape& s : shapes) {
            const PackedRows rows { nullptr, nullptr, nullptr, nullptr, nullptr, s.columns * s.bits / 32,
                s.columns / s.groupSize, 0, s.bits };
            PreparedInput probe;
            shapeInput(*k, rows, s.positions, probe);
            EXPECT_TRUE(probe.broadcast) << s.what << ", " << name(k->isa);
            shapeInput(*k, rows, from - 1, probe);
            EXPECT_FALSE(probe.broadcast) << s.what << ", " << name(k->isa);
        }
        expectAgreement(shapes, { k });
        expectAgreement(shapes, { k }, true);
    }
}

TEST(Kernels, TheMatrixUnitAgreesWithTheDequantisedWeightsInDouble)
{
    const Kernels* unit = kernels(Isa::amx);
    if (!unit)
        GTEST_SKIP() << "this processor has no matrix unit";
    // Rows past a pair of 16-row blocks, position tiles part full, a lone
    // last tile, blocks of positions after the first, groups of one, two and
    // four steps of 32 columns; drafts (two tiles, the second a step behind
    // the first) over groups of each size.
    const std::vector<Shape> shapes = {
        { "4-bit, groups of 64, a draft of 25", 37, 1024, 64, 4, 25, Dtype::f16, 0.01f },
        { "4-bit, groups of 32, a draft of 25", 21, 160, 32, 4, 25, Dtype::f16, 0.05f },
        { "4-bit, groups of 128, a draft of 20", 48, 512, 128, 4, 20, Dtype::bf16, 0.02f },
        { "4-bit, groups of 64, four tiles", 40, 256, 64, 4, 50, Dtype::f16, 0.01f },
        { "4-bit, groups of 32, the fewest positions it takes", 19, 96, 32, 4, 6, Dtype::f16, 0.05f },
        { "8-bit, groups of 64, three position tiles", 33, 192, 64, 8, 41, Dtype::bf16, 0.003f },
        { "4-bit, groups of 64, a prefill past a block of 64 positions", 35, 256, 64, 4, 150, Dtype::f16, 0.01f },
        { "4-bit, groups of 128, one full tile", 50, 256, 128, 4, 16, Dtype::bf16, 0.02f },
        { "largest half scales", 4, 128, 32, 4, 9, Dtype::f16, 60000.0f },
        { "smallest half scales (subnormal)", 21, 128, 32, 4, 12, Dtype::f16, 1e-7f },
        { "large bfloat16 scales", 4, 128, 64, 8, 17, Dtype::bf16, 1e30f },
        { "4-bit, groups of 8: not for the unit", 9, 40, 8, 4, 9, Dtype::f16, 0.1f },
    };
    for (const Shape& s : shapes) {
        const PackedRows rows { nullptr, nullptr, nullptr, nullptr, nullptr, s.columns * s.bits / 32,
            s.columns / s.groupSize, 0, s.bits };
        EXPECT_EQ(tiled(*unit, rows, s.positions), s.groupSize % 32 == 0) << s.what;
        EXPECT_FALSE(tiled(*unit, rows, unit->tiledFrom - 1)) << s.what;
    }
    expectAgreement(shapes, { unit });
    expectAgreement(shapes, { unit }, true);
}

// One build's integer products against the dequantised weights in double.
void expectFixedPoint(const Kernels* integers)
{
    const std::int64_t from = integers->fixedFrom;
    // Rows past a panel (32 rows; 16 for AVX2) with a ragged last one, a
    // ragged last tile of positions, positions past a block of 32 tiles,
    // rows past a segment of 1,024 values with a ragged last segment, groups
    // of one word to 16, and groups whose largest value is an outlier (their
    // steps are coarse, the others' stay fine). Below `fixedFrom` positions,
    // and for 8-bit rows, the products are the fp32 build's.
    const std::vector<Shape> shapes = {
        { "4-bit, groups of 64, a ragged tile", 45, 1024, 64, 4, from + 2, Dtype::f16, 0.01f },
        { "4-bit, groups of 64, past a segment and a block", 40, 2112, 64, 4, 400, Dtype::f16, 0.02f },
        { "4-bit, groups of 32", 19, 96, 32, 4, from, Dtype::f16, 0.05f },
        { "4-bit, groups of 128, bfloat16 scales", 33, 512, 128, 4, 150, Dtype::bf16, 0.02f },
        { "4-bit, groups of 8 (one word)", 9, 40, 8, 4, from + 11, Dtype::f16, 0.1f },
        { "4-bit, outliers", 37, 1024, 64, 4, from + 5, Dtype::f16, 0.01f, 300.0f },
        { "4-bit, groups of 64, one position short of them", 37, 1024, 64, 4, from - 1, Dtype::f16, 0.01f },
        { "8-bit, groups of 64: fp32 products", 33, 192, 64, 8, from + 3, Dtype::bf16, 0.003f },
    };
    for (const Shape& s : shapes) {
        const PackedRows rows { nullptr, nullptr, nullptr, nullptr, nullptr, s.columns * s.bits / 32,
            s.columns / s.groupSize, 0, s.bits };
        EXPECT_EQ(fixedPoint(*integers, rows, s.positions), s.bits == 4 && s.positions >= from) << s.what;
    }
    expectAgreement(shapes, { integers });
    expectAgreement(shapes, { integers }, true);

    // An infinity or no number in a group: that position's results are no
    // numbers, as fp32 products give, and the other positions' stay finite.
    std::mt19937 engine(11);
    const Shape s { "4-bit, groups of 64", 20, 256, 64, 4, from + 1, Dtype::f16, 0.01f };
    const Packed p = packed(s, engine);
    const QuantizedLinear layer(p.words.data(), p.scales.data(), p.biases.data(), s.scaleType, s.rows, s.columns,
        s.groupSize, s.bits, true, *integers);
    for (const float odd : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() }) {
        std::vector<float> x(std::size_t(s.positions * s.columns), 0.25f);
        x[std::size_t(7 * s.columns + 70)] = odd;
        std::vector<float> y(std::size_t(s.positions * s.rows));
        layer.multiply(x.data(), s.positions, y.data());
        for (std::int64_t t = 0; t < s.positions; ++t) {
            for (std::int64_t r = 0; r < s.rows; ++r)
                ASSERT_EQ(std::isfinite(y[std::size_t(t * s.rows + r)]), t != 7)
                    << odd << ", row " << r << ", position " << t;
        }
    }
}

TEST(Kernels, IntegerProductsOfLongPrefillsStayWithinHalfAStepOfEachInput)
{
    // AVX-512's and AVX2's: every processor with AVX2 runs the second.
    std::vector<const Kernels*> builds;
    for (const Isa isa : { Isa::vnni, Isa::avx2Fixed }) {
        if (const Kernels* k = kernels(isa))
            builds.push_back(k);
    }
    if (builds.empty())
        GTEST_SKIP() << "this processor has no 16-bit integer products";
    for (const Kernels* integers : builds)
        expectFixedPoint(integers);
}

// The builds whose products of one position take their inputs as bytes.
std::vector<const Kernels*> byteBuilds()
{
    std::vector<const Kernels*> found;
    for (const Isa isa : { Isa::vnni, Isa::avx2Fixed, Isa::amx }) {
        if (const Kernels* k = kernels(isa); k && k->bytesOfOne)
            found.push_back(k);
    }
    return found;
}

TEST(Kernels, ProductsOfOnePositionInBytesStayWithinHalfAStepOfEachInput)
{
    const std::vector<const Kernels*> builds = byteBuilds();
    if (builds.empty())
        GTEST_SKIP() << "this processor has no 8-bit integer products";
    // Rows past tiles of 4 and 2, a ragged last chunk of words, groups of
    // one word, groups across chunks (96 values: 12 words) and over many
    // (1,024), outliers (their groups' steps are coarse, the others' stay
    // fine), and scales at the stored types' edges.
    const std::vector<Shape> shapes = {
        { "4-bit, groups of 64, odd rows", 39, 1024, 64, 4, 1, Dtype::f16, 0.01f },
        { "4-bit, groups of 32, a ragged chunk", 7, 96, 32, 4, 1, Dtype::bf16, 0.05f },
        { "4-bit, groups of 8 (one word)", 9, 40, 8, 4, 1, Dtype::f16, 0.1f },
        { "4-bit, groups of 96 across chunks", 6, 288, 96, 4, 1, Dtype::bf16, 0.02f },
        { "4-bit, groups of 1024", 5, 3072, 1024, 4, 1, Dtype::f16, 0.005f },
        { "4-bit, outliers", 37, 1024, 64, 4, 1, Dtype::f16, 0.01f, 300.0f },
        { "largest half scales", 4, 128, 32, 4, 1, Dtype::f16, 60000.0f },
        { "smallest half scales (subnormal)", 4, 128, 32, 4, 1, Dtype::f16, 1e-7f },
    };
    for (const Kernels* k : builds) {
        for (const Shape& s : shapes) {
            const PackedRows rows { nullptr, nullptr, nullptr, nullptr, nullptr, s.columns / 8, s.columns / s.groupSize,
                0, 4 };
            EXPECT_TRUE(inBytes(*k, rows, 1)) << s.what;
            EXPECT_FALSE(inBytes(*k, rows, 2)) << s.what;
        }
        // 8-bit rows, and groups of less than a word, stay in fp32.
        EXPECT_FALSE(inBytes(*k, PackedRows { nullptr, nullptr, nullptr, nullptr, nullptr, 16, 2, 16, 8 }, 1));
        EXPECT_FALSE(inBytes(*k, PackedRows { nullptr, nullptr, nullptr, nullptr, nullptr, 4, 8, 16, 4 }, 1));
        expectAgreement(shapes, { k });
        expectAgreement(shapes, { k }, true);

        // An infinity or no number in a group gives results of no number; a
        // group of zeros, results as fp32 products give.
        std::mt19937 engine(13);
        const Shape s { "4-bit, groups of 64", 20, 256, 64, 4, 1, Dtype::f16, 0.01f };
        const Packed p = packed(s, engine);
        const QuantizedLinear layer(p.words.data(), p.scales.data(), p.biases.data(), s.scaleType, s.rows, s.columns,
            s.groupSize, s.bits, true, *k);
        for (const float odd : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() }) {
            std::vector<float> x(std::size_t(s.columns), 0.25f);
            x[70] = odd;
            std::vector<float> y(std::size_t(s.rows));
            layer.multiply(x.data(), 1, y.data());
            for (std::int64_t r = 0; r < s.rows; ++r)
                ASSERT_FALSE(std::isfinite(y[std::size_t(r)])) << odd << ", row " << r;
        }
        std::vector<float> x(std::size_t(s.columns), 0.0f);
        std::fill(x.begin() + 64, x.begin() + 128, -0.5f);
        std::vector<float> y(std::size_t(s.rows));
        layer.multiply(x.data(), 1, y.data());
        std::vector<float> plain(y.size());
        const QuantizedLinear fp32(p.words.data(), p.scales.data(), p.biases.data(), s.scaleType, s.rows, s.columns,
            s.groupSize, s.bits, true, *kernels(Isa::scalar));
        fp32.multiply(x.data(), 1, plain.data());
        for (std::int64_t r = 0; r < s.rows; ++r)
            EXPECT_NEAR(y[std::size_t(r)], plain[std::size_t(r)], 1e-5 * (1 + std::abs(plain[std::size_t(r)])))
                << "row " << r;
    }
}

TEST(Kernels, InputsLaidOutInRoomThatHeldOthersGiveTheProductsOfFreshRoom)
{
    // Room shaped for one layer and then for another is not cleared: the
    // room past a ragged row's values (and its groups' sums) is written
    // when a position is laid out. Room that held no numbers gives the
    // products of fresh room, few positions and many.
    std::mt19937 engine(7);
    const Shape wide { "wide", 3, 4160, 64, 4, 25, Dtype::f16, 0.01f };
    const Packed widePacked = packed(wide, engine);
    const std::vector<float> noNumbers(
        std::size_t(wide.positions * wide.columns), std::numeric_limits<float>::quiet_NaN());
    for (const Shape& s : { Shape { "4-bit, groups of 8, 7 positions", 9, 40, 8, 4, 7, Dtype::f16, 0.1f },
             Shape { "4-bit, groups of 8, 25 positions", 9, 40, 8, 4, 25, Dtype::f16, 0.1f },
             Shape { "8-bit, groups of 32, 13 positions", 5, 96, 32, 8, 13, Dtype::bf16, 0.01f },
             Shape { "4-bit, groups of 8, one position", 9, 40, 8, 4, 1, Dtype::f16, 0.1f } }) {
        const Packed p = packed(s, engine);
        std::normal_distribution<float> normal;
        std::vector<float> x(std::size_t(s.positions * s.columns));
        for (auto& v : x)
            v = normal(engine);
        std::vector<const Kernels*> all = builds();
        for (const Kernels* k : byteBuilds())
            all.push_back(k);
        for (const Kernels* k : all) {
            const QuantizedLinear before(widePacked.words.data(), widePacked.scales.data(), widePacked.biases.data(),
                wide.scaleType, wide.rows, wide.columns, wide.groupSize, wide.bits, true, *k);
            const QuantizedLinear layer(p.words.data(), p.scales.data(), p.biases.data(), s.scaleType, s.rows,
                s.columns, s.groupSize, s.bits, true, *k);
            PreparedInput room;
            before.shape(wide.positions, room);
            before.prepare(noNumbers.data(), 0, wide.positions, room);
            layer.shape(s.positions, room);
            layer.prepare(x.data(), 0, s.positions, room);
            std::vector<float> reused(std::size_t(s.positions * s.rows));
            layer.multiply(room, 0, s.rows, reused.data(), s.rows);
            std::vector<float> fresh(reused.size());
            layer.multiply(x.data(), s.positions, fresh.data());
            EXPECT_EQ(reused, fresh) << s.what << ", " << name(k->isa);
        }
    }
}

TEST(Kernels, ThreeBfloat16PartsHoldAValueExactly)
{
    std::mt19937 engine(9);
    std::normal_distribution<float> normal;
    std::vector<float> values = { 0.0f, -0.0f, 1.0f, 1.0f + 1.0f / 8388608, -3.0000002f, 65504.0f, 1e30f, 1e-30f,
        std::nextafter(1.0f, 2.0f), 0.99999994f };
    for (int i = 0; i < 5000; ++i)
        values.push_back(normal(engine) * std::pow(2.0f, float(i % 60 - 30)));
    for (const float value : values) {
        std::uint16_t parts[3];
        splitBfloat16(value, parts);
        float sum = 0;
        for (int i = 2; i >= 0; --i)
            sum += std::bit_cast<float>(std::uint32_t(parts[i]) << 16);
        ASSERT_EQ(sum, value);
    }
}

TEST(Kernels, TheMatrixUnitsInputsAreLaidOutAsThePlainSplitLaysThemOut)
{
    // The vector split of each position's inputs gives the plain split's
    // parts bit for bit, in the same places: 4 and 8 bits, ragged ranges of
    // positions, values at the edges of the split.
    const Kernels* unit = kernels(Isa::amx);
    if (!unit)
        GTEST_SKIP() << "this processor has no matrix unit";
    Kernels plain = *unit;
    plain.splitPosition = nullptr;
    plain.splitTile = nullptr;
    std::mt19937 engine(3);
    std::normal_distribution<float> normal;
    const std::vector<float> edges = { 0.0f, -0.0f, 1e-40f, -1e-38f, 3.4e38f, 1.0f + 1.0f / 8388608, -65504.0f,
        std::numeric_limits<float>::infinity(), 1e-30f, 0.99999994f };
    for (const int bits : { 4, 8 }) {
        const std::int64_t columns = 192;
        const std::int64_t positions = 37;
        const PackedRows rows { nullptr, nullptr, nullptr, nullptr, nullptr, columns * bits / 32, columns / 64, 16,
            bits };
        std::vector<float> x(std::size_t(positions * columns));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = i % 17 == 0 ? edges[(i / 17) % edges.size()] : normal(engine) * std::pow(2.0f, float(i % 40) - 20);
        PreparedInput expected;
        shapeInput(plain, rows, positions, expected);
        prepareRange(plain, rows, columns, x.data(), 0, positions, expected);
        // Ranges that split tiles (position by position), and one that holds
        // whole tiles and the part-full last one (a tile at a time).
        using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
        for (const Ranges& ranges : { Ranges { { 0, 5 }, { 5, 21 }, { 21, 37 } }, Ranges { { 0, 37 } } }) {
            PreparedInput actual;
            shapeInput(*unit, rows, positions, actual);
            ASSERT_TRUE(actual.tiled);
            for (const auto& [begin, end] : ranges)
                prepareRange(*unit, rows, columns, x.data(), begin, end, actual);
            ASSERT_EQ(actual.parts.size(), expected.parts.size());
            // Positions past the last (the last tile's room) meet no result.
            for (std::size_t i = 0; i < actual.parts.size(); ++i) {
                const std::int64_t position
                    = std::int64_t(i / (std::size_t(columns / 32) * 3 * 512)) * 16 + std::int64_t(i % 32) / 2;
                if (position < positions) {
                    ASSERT_EQ(actual.parts[i], expected.parts[i])
                        << bits << " bits, " << ranges.size() << " ranges, part value " << i;
                }
            }
            EXPECT_EQ(actual.sums, expected.sums) << bits << " bits, " << ranges.size() << " ranges";
        }
    }
}

TEST(Kernels, HalfPrecisionAndDotsAgreeWithTheScalarBuild)
{
    std::vector<float> edges = { 0.0f, -0.0f, 1.0f, 65504.0f, 65519.99f, 65520.0f, 1e9f, -1e9f, 5.960464477539063e-8f,
        2.98e-8f, 2.9802322387695312e-8f, 6.1035156e-5f, 6.1e-5f, 1.00048828125f, 1.00146484375f,
        std::numeric_limits<float>::infinity(), 3.0e-9f };
    std::mt19937 engine(5);
    std::normal_distribution<float> normal(0.0f, 30.0f);
    for (int i = 0; i < 2000; ++i)
        edges.push_back(normal(engine) * std::pow(2.0f, float(i % 40 - 30)));
    const auto n = std::int64_t(edges.size());
    for (const Kernels* k : builds()) {
        std::vector<std::uint16_t> halves(edges.size());
        k->toHalf(edges.data(), halves.data(), n);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            ASSERT_EQ(halves[i], c10::Half(edges[i]).x) << name(k->isa) << ": " << edges[i];
            ASSERT_EQ(fromHalf(halves[i]), float(c10::Half(edges[i]))) << edges[i];
        }
        // Odd lengths leave a tail after the vectors.
        const std::int64_t length = 141;
        std::vector<float> a(edges.begin() + 17, edges.begin() + 17 + length);
        std::vector<float> b(edges.begin() + 300, edges.begin() + 300 + length);
        std::vector<std::uint16_t> h(halves.begin() + 300, halves.begin() + 300 + length);
        double dot = 0, dotHalf = 0, magnitude = 0, magnitudeHalf = 0;
        for (std::int64_t i = 0; i < length; ++i) {
            dot += double(a[std::size_t(i)]) * b[std::size_t(i)];
            dotHalf += double(a[std::size_t(i)]) * fromHalf(h[std::size_t(i)]);
            magnitude += std::abs(double(a[std::size_t(i)]) * b[std::size_t(i)]);
            magnitudeHalf += std::abs(double(a[std::size_t(i)]) * fromHalf(h[std::size_t(i)]));
        }
        EXPECT_NEAR(k->dot(a.data(), b.data(), length), dot, 1e-6 * magnitude) << name(k->isa);
        EXPECT_NEAR(k->dotHalf(a.data(), h.data(), length), dotHalf, 1e-6 * magnitudeHalf) << name(k->isa);
        std::vector<float> out(a);
        k->addHalf(0.25f, h.data(), out.data(), length);
        for (std::int64_t i = 0; i < length; ++i)
            ASSERT_EQ(out[std::size_t(i)], a[std::size_t(i)] + 0.25f * fromHalf(h[std::size_t(i)])) << name(k->isa);
    }
}

TEST(Kernels, TheNormAndTheGateOfEveryBuildAgreeWithDouble)
{
    // Lengths with and without a tail after the vectors; gates far into
    // both tails of the exponential, and values of any size for the norm.
    std::mt19937 engine(9);
    std::normal_distribution<float> normal;
    for (const std::int64_t n : { 1, 15, 16, 33, 128, 1000, 1024, 3072 }) {
        const auto size = static_cast<std::size_t>(n);
        std::vector<float> x(size), weight(size), gate(size), up(size);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = normal(engine) * std::pow(2.0f, float(int(i % 7) * 4 - 12));
            weight[i] = normal(engine);
            gate[i] = i % 11 == 0 ? (i % 2 ? 120.0f : -120.0f) : normal(engine) * 8.0f;
            up[i] = normal(engine);
        }
        double squares = 0;
        for (const float v : x)
            squares += double(v) * v;
        const double factor = 1 / std::sqrt(squares / double(n) + 1e-6);
        auto all = builds();
        if (const Kernels* unit = kernels(Isa::amx))
            all.push_back(unit);
        for (const Kernels* k : all) {
            std::vector<float> normed(x.size()), inPlace(x), gated(gate);
            k->rmsNorm(x.data(), weight.data(), n, 1e-6, normed.data());
            k->rmsNorm(inPlace.data(), weight.data(), n, 1e-6, inPlace.data());
            k->silu(gated.data(), up.data(), n);
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double norm = double(x[i]) * factor * weight[i];
                ASSERT_NEAR(normed[i], norm, 3e-7 * std::abs(norm)) << name(k->isa) << ", " << n << ", " << i;
                ASSERT_EQ(inPlace[i], normed[i]) << name(k->isa);
                const double g = gate[i];
                const double silu = g / (1 + std::exp(-g)) * up[i];
                ASSERT_NEAR(gated[i], silu, 5e-7 * std::abs(silu) + 1e-30) << name(k->isa) << ", gate " << g;
            }
        }
    }
}

TEST(Kernels, AttentionOfEveryBuildAgreesWithDouble)
{
    // Positions in two runs (a kept prefix and the pass's own) or one;
    // queries in blocks that leave every tail of the 16-query groups;
    // heads narrower than a vector, of whole vectors, past 128 and past the
    // widest the queries in lanes take; on the matrix unit, tiles of 16
    // queries part full and heads of one to eight steps of 32. Queries one
    // after the other, or in place among the other heads of their
    // positions (`stride` floats a position), whose values no call touches.
    // On AVX2, from 8 queries on in lanes, 16 or 8 at a time, and a last 4
    // or fewer one at a time; held positions that leave a part of the
    // blocks of 64 converted at a time. With a `spike`, every query is
    // positive and the first key that many times the rest's scale in every
    // value: the other positions' weights fall below what fp32 holds.
    struct Case {
        const char* what;
        std::int64_t dim, queries, group, first, second, stride;
        float spike = 0;
    };
    const std::vector<Case> cases = {
        { "decode: two query heads", 128, 2, 2, 300, 17, 0 },
        { "a draft of 25 positions by two heads", 128, 50, 2, 914, 40, 0 },
        { "a draft of 25 positions in place among 16 heads", 128, 50, 2, 914, 40, 16 * 128 },
        { "a block of 8 positions, narrow heads", 24, 16, 2, 5, 9, 0 },
        { "a block of 8 positions in place, narrow heads", 24, 16, 2, 5, 9, 5 * 24 + 3 },
        { "heads of 136 values, one run", 136, 5, 1, 0, 33, 0 },
        { "seven queries", 16, 7, 1, 3, 8, 0 },
        { "ten queries, a part-full block of 16", 64, 10, 2, 30, 12, 0 },
        { "ten queries over heads of 272 values", 272, 10, 2, 20, 9, 0 },
        { "one position in all", 16, 1, 1, 1, 0, 0 },
        { "a pass of 4 drafts by two heads", 128, 8, 2, 60, 4, 0 },
        { "33 queries over heads of 96 values", 96, 33, 1, 17, 40, 0 },
        { "33 queries in place over heads of 96 values", 96, 33, 1, 17, 40, 3 * 96 },
        { "16 queries over heads of 256 values", 256, 16, 2, 31, 8, 0 },
        { "a prefill's block of 24 positions by two heads", 128, 48, 2, 600, 24, 0 },
        { "48 queries over heads of 256 values", 256, 48, 2, 31, 40, 0 },
        { "four queries, the most one at a time", 128, 4, 2, 130, 2, 0 },
        { "eight queries in lanes and one alone", 64, 9, 1, 70, 9, 0 },
        { "16 queries in lanes and four alone", 128, 20, 2, 130, 10, 0 },
        { "16 and five queries in lanes, three heads a key-value head", 128, 21, 3, 97, 7, 0 },
        { "12 queries in place, four heads a key-value head, heads of 20 values", 20, 12, 4, 65, 3, 7 * 20 },
        { "a draft of 25 positions after 964", 128, 50, 2, 964, 25, 16 * 128 },
        { "one key far above the rest, in lanes", 128, 16, 2, 100, 8, 0, 36.0f },
        { "one key far above the rest, one query at a time", 128, 2, 2, 100, 1, 0, 36.0f },
    };
    std::mt19937 engine(11);
    std::normal_distribution<float> normal;
    for (const Case& c : cases) {
        const std::int64_t total = c.first + c.second;
        std::vector<std::uint16_t> keys(std::size_t(total * c.dim)), values(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            keys[i] = c10::Half(normal(engine)).x;
            values[i] = c10::Half(normal(engine)).x;
        }
        // Causal: the last block's positions see all, the ones before one less each.
        const std::int64_t positions = c.queries / c.group;
        const std::int64_t stride = c.stride > 0 ? c.stride : c.group * c.dim;
        const auto place = [&](std::int64_t i) { return std::size_t((i / c.group) * stride + (i % c.group) * c.dim); };
        std::vector<float> queries(std::size_t(positions * stride));
        for (auto& q : queries)
            q = c.spike > 0 ? std::abs(normal(engine)) * 0.3f : normal(engine) * 0.3f;
        if (c.spike > 0) {
            for (std::int64_t d = 0; d < c.dim; ++d)
                keys[std::size_t(d)] = c10::Half(c.spike).x;
        }
        std::vector<std::int64_t> seen(std::size_t(c.queries));
        for (std::int64_t i = 0; i < c.queries; ++i)
            seen[std::size_t(i)] = std::max<std::int64_t>(1, total - (positions - 1 - i / c.group));
        std::vector<HeadSpan> spans;
        if (c.first > 0)
            spans.push_back({ keys.data(), values.data(), c.first });
        if (c.second > 0)
            spans.push_back({ keys.data() + c.first * c.dim, values.data() + c.first * c.dim, c.second });
        const float scale = 1.0f / std::sqrt(float(c.dim));
        auto all = builds();
        if (const Kernels* unit = kernels(Isa::amx))
            all.push_back(unit);
        for (const Kernels* k : all) {
            // Every case once without log-sums and once with them: both
            // give the same results.
            std::vector<float> scores(std::size_t(c.queries * total)), out(queries.size(), -1.0f);
            k->attend(queries.data(), c.queries, c.group, stride, seen.data(), spans.data(), int(spans.size()), c.dim,
                scale, scores.data(), out.data(), nullptr);
            std::vector<float> logSums(std::size_t(c.queries), -1.0f), withSums(queries.size(), -1.0f);
            k->attend(queries.data(), c.queries, c.group, stride, seen.data(), spans.data(), int(spans.size()), c.dim,
                scale, scores.data(), withSums.data(), logSums.data());
            std::vector<bool> written(out.size());
            for (std::int64_t i = 0; i < c.queries; ++i)
                std::fill_n(written.begin() + std::ptrdiff_t(place(i)), c.dim, true);
            for (std::size_t at = 0; at < out.size(); ++at) {
                if (!written[at]) {
                    ASSERT_EQ(out[at], -1.0f) << c.what << ", " << name(k->isa) << ": a value outside the results";
                }
            }
            for (std::int64_t i = 0; i < c.queries; ++i) {
                const std::int64_t n = seen[std::size_t(i)];
                std::vector<double> chances(static_cast<std::size_t>(n));
                double top = -1e300;
                for (std::int64_t j = 0; j < n; ++j) {
                    double dot = 0;
                    for (std::int64_t d = 0; d < c.dim; ++d)
                        dot += double(queries[place(i) + std::size_t(d)])
                            * double(fromHalf(keys[std::size_t(j * c.dim + d)]));
                    chances[std::size_t(j)] = dot * double(scale);
                    top = std::max(top, chances[std::size_t(j)]);
                }
                double sum = 0;
                for (auto& w : chances)
                    sum += (w = std::exp(w - top));
                ASSERT_NEAR(logSums[std::size_t(i)], top + std::log(sum), 1e-5 * (std::abs(top) + 1))
                    << c.what << ", " << name(k->isa) << ", query " << i;
                for (std::int64_t d = 0; d < c.dim; ++d) {
                    double exact = 0, magnitude = 0;
                    for (std::int64_t j = 0; j < n; ++j) {
                        const double term
                            = chances[std::size_t(j)] / sum * double(fromHalf(values[std::size_t(j * c.dim + d)]));
                        exact += term;
                        magnitude += std::abs(term);
                    }
                    ASSERT_NEAR(out[place(i) + std::size_t(d)], exact, 1e-5 * magnitude + 1e-7)
                        << c.what << ", " << name(k->isa) << ", query " << i << ", value " << d;
                    ASSERT_NEAR(withSums[place(i) + std::size_t(d)], exact, 1e-5 * magnitude + 1e-7)
                        << c.what << ", " << name(k->isa) << " with log-sums, query " << i << ", value " << d;
                }
            }
        }
    }
}

std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        }
        closedir(tasks);
    }
    return ids;
}

int threadsOfThisProcess()
{
    return int(threadIds().size());
}

// A thread's state letter from /proc ('S' asleep, 'R' running, ...).
char stateOf(const std::string& id)
{
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// The ids of the threads `make` starts: those the process has after it and
// had not before.
std::vector<std::string> workersOf(const std::function<void()>& make)
{
    const std::set<std::string> before = threadIds();
    make();
    std::vector<std::string> workers;
    for (const std::string& id : threadIds()) {
        if (!before.count(id))
            workers.push_back(id);
    }
    return workers;
}

TEST(WorkerPool, AnIdlePoolsThreadsSleep)
{
    // After a run a worker looks for the next one only briefly, then sleeps
    // on the futex: an idle decoder takes no processor time. Waits for that
    // state; a worker that kept looking never reaches it.
    std::unique_ptr<WorkerPool> made;
    const std::vector<std::string> workers = workersOf([&] { made = std::make_unique<WorkerPool>(3); });
    WorkerPool& pool = *made;
    ASSERT_EQ(workers.size(), 2u);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> ran = 0;
        pool.run(64, [&](std::int64_t) { ++ran; });
        ASSERT_EQ(ran.load(), 64);
        bool asleep = false;
        for (int look = 0; look < 20000 && !asleep; ++look) {
            asleep
                = std::all_of(workers.begin(), workers.end(), [](const std::string& id) { return stateOf(id) == 'S'; });
            if (!asleep)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_TRUE(asleep) << "round " << round;
    }
}

TEST(WorkerPool, ACallerWaitingForALongItemSleeps)
{
    // A caller out of items looks for the last ones to end only briefly,
    // then sleeps: the item a worker holds waits for that state, which a
    // caller that kept looking never reaches.
    WorkerPool pool(2);
    const std::string caller = std::to_string(gettid());
    const std::thread::id callerThread = std::this_thread::get_id();
    std::atomic<bool> asleep = false;
    std::atomic<bool> workerHolds = false;
    pool.run(2, [&](std::int64_t) {
        if (std::this_thread::get_id() == callerThread) {
            // Held, awake, until the worker holds the other item.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!workerHolds && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            return;
        }
        workerHolds = true;
        for (int look = 0; look < 20000 && !asleep; ++look) {
            asleep = stateOf(caller) == 'S';
            if (!asleep)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    EXPECT_TRUE(workerHolds);
    EXPECT_TRUE(asleep);
}

TEST(WorkerPool, RunsFollowingAtOnceKeepEachItemInsideItsOwnRun)
{
    // Short runs back to back, of both kinds and under changing limits, so
    // that workers still waking for one meet the next, and failures among
    // them: every item runs once,
    // and only while its own run has not returned. In a runEach(), worker
    // i's item runs on worker i's thread, or on the caller's when that
    // worker had not taken it.
    WorkerPool pool(4);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> owner(std::size_t(pool.threads()));
    std::mutex ownerLock;
    std::atomic<std::int64_t> current = -1;
    std::atomic<int> strays = 0;
    std::atomic<int> elsewhere = 0;
    for (std::int64_t round = 0; round < 20000; ++round) {
        // Limits that leave workers out and take them back, some while
        // they are still waking for the run before.
        if (round % 5 == 0)
            pool.limit(1 + int(round / 5) % pool.threads());
        const bool each = round % 3 == 1;
        const std::int64_t count = each ? pool.active() : 1 + round % 6;
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
        current.store(round);
        const bool fails = round % 97 == 0;
        const auto item = [&](std::int64_t i) {
            if (current.load() != round)
                ++strays;
            ++seen[std::size_t(i)];
            if (fails && i == count - 1)
                throw std::runtime_error("the last item");
        };
        const auto run = [&] {
            if (!each) {
                pool.run(count, item);
                return;
            }
            pool.runEach([&](int thread) {
                const std::thread::id here = std::this_thread::get_id();
                if (thread == 0 && here != caller)
                    ++elsewhere;
                if (thread > 0 && here != caller) {
                    const std::lock_guard lock(ownerLock);
                    std::thread::id& first = owner[std::size_t(thread)];
                    if (first == std::thread::id())
                        first = here;
                    else if (first != here)
                        ++elsewhere;
                }
                item(thread);
            });
        };
        if (fails) {
            EXPECT_THROW(run(), std::runtime_error);
        } else {
            run();
        }
        current.store(-1);
        for (const auto& times : seen)
            ASSERT_LE(times.load(), 1);
        // A failed runEach() still runs every item.
        if (!fails || each) {
            for (const auto& times : seen)
                ASSERT_EQ(times.load(), 1) << "round " << round;
        }
    }
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(WorkerPool, ALimitedPoolRunsOnItsFirstThreadsAloneWhileTheOthersSleep)
{
    std::unique_ptr<WorkerPool> made;
    const std::vector<std::string> workers = workersOf([&] { made = std::make_unique<WorkerPool>(4); });
    WorkerPool& pool = *made;
    ASSERT_EQ(workers.size(), 3u);
    const auto distinctThreads = [&](std::int64_t items) {
        std::mutex lock;
        std::set<std::thread::id> ran;
        pool.run(items, [&](std::int64_t) {
            // Long enough that every thread let in takes some.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::lock_guard hold(lock);
            ran.insert(std::this_thread::get_id());
        });
        return ran.size();
    };
    const auto eachRuns = [&] {
        std::vector<std::atomic<int>> ran(std::size_t(pool.threads()));
        pool.runEach([&](int thread) { ++ran[std::size_t(thread)]; });
        std::vector<int> times;
        for (const auto& count : ran)
            times.push_back(count.load());
        return times;
    };
    struct Case {
        int limit, active;
        std::vector<int> each;
    };
    for (const Case& c : { Case { 2, 2, { 1, 1, 0, 0 } }, Case { 1, 1, { 1, 0, 0, 0 } }, Case { 0, 1, { 1, 0, 0, 0 } },
             Case { 3, 3, { 1, 1, 1, 0 } }, Case { 9, 4, { 1, 1, 1, 1 } } }) {
        SCOPED_TRACE(c.limit);
        pool.limit(c.limit);
        EXPECT_EQ(pool.active(), c.active);
        EXPECT_EQ(eachRuns(), c.each);
        EXPECT_LE(distinctThreads(64), std::size_t(c.active));
    }
    // The workers left out sleep through the runs (a state waited for: a
    // worker still looking never reaches it).
    pool.limit(2);
    (void)distinctThreads(64);
    bool asleep = false;
    for (int look = 0; look < 20000 && !asleep; ++look) {
        asleep = stateOf(workers[1]) == 'S' && stateOf(workers[2]) == 'S';
        if (!asleep)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(asleep);
    // Taken back, the workers that slept take part again: in a run of four
    // items, each held until a third thread holds one (or 10 s pass).
    pool.limit(4);
    EXPECT_EQ(eachRuns(), (std::vector<int> { 1, 1, 1, 1 }));
    std::mutex lock;
    std::set<std::thread::id> holders;
    pool.run(4, [&](std::int64_t) {
        {
            const std::lock_guard hold(lock);
            holders.insert(std::this_thread::get_id());
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            {
                const std::lock_guard hold(lock);
                if (holders.size() >= 3)
                    return;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_GE(holders.size(), 3u);
}

TEST(ThreadChoice, TimesEachCandidateInTurnAndKeepsTheFastestMedian)
{
    struct Case {
        int threads;
        std::vector<int> candidates;
    };
    for (const Case& c : { Case { 1, { 1 } }, Case { 2, { 2, 1 } }, Case { 4, { 4, 3, 2, 1 } },
             Case { 15, { 15, 12, 8, 4 } }, Case { 16, { 16, 12, 8, 4 } } }) {
        EXPECT_EQ(ThreadChoice(c.threads).candidates(), c.candidates) << c.threads;
    }
    // Times by candidate, one a turn: 8 threads' median is lowest although
    // 15 had the single fastest pass and 4 a slow one.
    const std::map<int, std::vector<double>> times { { 15, { 1.0, 9.0, 9.5 } }, { 12, { 5.0, 5.0, 5.0 } },
        { 8, { 4.0, 4.5, 30.0 } }, { 4, { 6.0, 6.0, 6.0 } } };
    ThreadChoice choice(15, 3);
    std::map<int, int> turns;
    for (int pass = 0; pass < 12; ++pass) {
        EXPECT_EQ(choice.chosen(), 0);
        const int count = choice.next();
        EXPECT_EQ(count, choice.candidates()[std::size_t(pass % 4)]);
        choice.took(times.at(count)[std::size_t(turns[count]++)]);
    }
    EXPECT_EQ(choice.chosen(), 8);
    EXPECT_EQ(choice.next(), 8);
    choice.took(0.1); // kept for good
    EXPECT_EQ(choice.chosen(), 8);
    // A tie goes to more threads.
    ThreadChoice tie(2, 1);
    tie.took(3.0);
    tie.took(3.0);
    EXPECT_EQ(tie.chosen(), 2);
    // Fixed, clamped; 0 times again from the first candidate.
    choice.fix(40);
    EXPECT_EQ(choice.chosen(), 15);
    choice.fix(0);
    EXPECT_EQ(choice.chosen(), 0);
    EXPECT_EQ(choice.next(), 15);
}

// Passes whose times follow a machine that changes: `before` until pass
// `change`, `after` from then on (seconds by thread count).
struct ChangingMachine {
    const char* name;
    int threads;
    std::map<int, double> before;
    std::map<int, double> after;
    int change;
    int settledBy; // the pass by which the choice is `settled`
    int settled;
};

class ThreadChoiceOnAChangingMachine : public ::testing::TestWithParam<ChangingMachine> { };

TEST_P(ThreadChoiceOnAChangingMachine, FollowsTheFastestCountWithinAFewPassesAndStaysOnIt)
{
    const ChangingMachine& m = GetParam();
    ThreadChoice choice(m.threads, 3, 1000);
    // The pass after the last one on another count than `settled`: from
    // there on, passes within a quarter of the figure are not revisited
    // until the recheck (at pass 1000 here); a count just taken is timed
    // again beside its neighbours 16 passes on.
    int settledAt = 0;
    for (int pass = 0; pass < 600; ++pass) {
        const int count = choice.next();
        choice.took((pass < m.change ? m.before : m.after).at(count));
        if (count != m.settled)
            settledAt = pass + 1;
    }
    EXPECT_LE(settledAt, m.settledBy);
    EXPECT_EQ(choice.chosen(), m.settled);
}

INSTANTIATE_TEST_SUITE_P(ThreadChoice, ThreadChoiceOnAChangingMachine,
    ::testing::Values(
        // A build starts on every processor: fewer threads are now faster,
        // found a neighbour at a time.
        ChangingMachine { "LoadStartsAfterTheChoice", 15, { { 15, 1.0 }, { 12, 1.1 }, { 8, 1.4 }, { 4, 2.5 } },
            { { 15, 4.0 }, { 12, 3.0 }, { 8, 2.0 }, { 4, 2.6 } }, 100, 145, 8 },
        // Chosen while the machine was busy: the load ends and the passes
        // grow faster than the figure, so both counts are timed again.
        ChangingMachine {
            "LoadEndsAfterAChoiceUnderLoad", 2, { { 2, 3.0 }, { 1, 2.0 } }, { { 2, 1.0 }, { 1, 1.4 } }, 50, 80, 2 },
        // Within the drift nothing moves: the count chosen by the first 12
        // passes stays, though another is now a little faster; only its
        // confirmation (passes 28 to 33) times another count.
        ChangingMachine { "SmallChangesKeepTheChoice", 4, { { 4, 1.0 }, { 3, 1.2 }, { 2, 1.5 }, { 1, 3.0 } },
            { { 4, 1.2 }, { 3, 1.15 }, { 2, 1.5 }, { 1, 3.0 } }, 40, 34, 4 }),
    [](const ::testing::TestParamInfo<ChangingMachine>& info) { return std::string(info.param.name); });

// Passes on a steady machine whose first passes met a burst of another
// program on one count's turns (times by thread count, the burst's factor on
// `burstOn` for the first `burstFor` passes), with the default samples,
// recheck and confirmation: the steady machine never drifts, so only the
// confirmation can mend what the burst misled.
struct MisleadingStart {
    const char* name;
    int threads;
    std::map<int, double> times;
    int burstOn;
    double burst;
    int burstFor;
    int firstChoice; // what the burst made the first passes choose
    int settledBy; // from this pass on the choice is `settled`
    int settled;
    int offAfter; // passes on another count than `settled` after `settledBy`
};

class ThreadChoiceAfterAMisleadingStart : public ::testing::TestWithParam<MisleadingStart> { };

TEST_P(ThreadChoiceAfterAMisleadingStart, IsTimedAgainSoonAndKeepsWhatIsFastest)
{
    const MisleadingStart& m = GetParam();
    ThreadChoice choice(m.threads);
    int off = 0;
    // Fewer passes than the recheck's 256.
    for (int pass = 0; pass < 240; ++pass) {
        if (pass >= m.settledBy) {
            EXPECT_EQ(choice.chosen(), m.settled) << "pass " << pass;
            off += choice.next() != m.settled;
        }
        const int count = choice.next();
        choice.took(m.times.at(count) * (count == m.burstOn && pass < m.burstFor ? m.burst : 1.0));
        if (pass + 1 == int(choice.candidates().size()) * 5) {
            EXPECT_EQ(choice.chosen(), m.firstChoice);
        }
    }
    EXPECT_EQ(off, m.offAfter);
}

INSTANTIATE_TEST_SUITE_P(ThreadChoice, ThreadChoiceAfterAMisleadingStart,
    ::testing::Values(
        // 2 is a fifth faster, but its first turns met a burst: 1 is chosen,
        // timed again beside 2 after 16 passes (passes 26 to 35) and gives
        // way; 2, just taken, is confirmed in turn, 1 plainly slower after
        // two turns (passes 52 to 55).
        MisleadingStart { "AWrongFirstChoiceIsMended", 2, { { 2, 1.0 }, { 1, 1.25 } }, 2, 1.6, 10, 1, 36, 2, 2 },
        // 12 is fastest but met the burst: 8 is chosen; its confirmation
        // (passes 36 to 50) finds 12, which is timed beside 15 (to 54)
        // and confirmed beside both (passes 71 to 76).
        MisleadingStart { "AWrongChoiceAmongFourIsMended", 15, { { 15, 1.2 }, { 12, 1.0 }, { 8, 1.15 }, { 4, 1.6 } },
            12, 1.5, 20, 8, 51, 12, 6 },
        // No burst: the confirmation keeps the choice, its neighbour plainly
        // slower after two turns (passes 36 to 39).
        MisleadingStart {
            "ARightChoiceIsKept", 4, { { 4, 1.0 }, { 3, 1.1 }, { 2, 1.3 }, { 1, 2.0 } }, 4, 1.0, 0, 4, 20, 4, 2 },
        // The burst chose 2 where 1 is 4 % faster: within the noise a
        // revisit allows, so the confirmation keeps 2.
        MisleadingStart {
            "ANeighbourWithinFivePerCentDoesNotSwing", 2, { { 2, 1.0 }, { 1, 0.96 } }, 1, 1.2, 10, 2, 10, 2, 5 }),
    [](const ::testing::TestParamInfo<MisleadingStart>& info) { return std::string(info.param.name); });

TEST(ThreadChoice, SwingsOfABusyMachineSpendFewPassesOnSlowerCounts)
{
    // Every pass swings between two speeds in blocks of four (another
    // program's bursts), 1 thread always a third slower than 2: the drift
    // is noise, each revisit keeps 2, and the revisits grow rarer.
    ThreadChoice choice(2, 3, 256);
    int off = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        const int count = choice.next();
        const double burst = (pass / 4) % 2 == 0 ? 1.0 : 1.6;
        choice.took(burst * (count == 2 ? 1.0 : 1.33));
        off += pass >= 6 && count != 2;
    }
    EXPECT_EQ(choice.chosen(), 2);
    // Revisiting at every drift would spend a third of the passes on 1.
    EXPECT_LT(off, 60);
}

TEST(ThreadChoice, RevisitsNowAndThenAndNeverOnceFixed)
{
    // Passes as steady as a clock still meet a recheck every `recheck`
    // passes: the neighbours are timed again, the tie kept.
    ThreadChoice choice(4, 2, 50);
    std::map<int, double> times { { 4, 2.0 }, { 3, 1.0 }, { 2, 1.5 }, { 1, 3.0 } };
    int off = 0;
    for (int pass = 0; pass < 8; ++pass)
        choice.took(times.at(choice.next()));
    ASSERT_EQ(choice.chosen(), 3);
    // Three rechecks, each after 50 passes on 3 and timing 3, 4 and 2
    // twice each; 2, now 3 % faster, is within the noise and does not
    // replace 3.
    times[2] = 0.97;
    for (int pass = 0; pass < 3 * (50 + 6); ++pass) {
        const int count = choice.next();
        off += count != 3;
        choice.took(times.at(count));
    }
    EXPECT_EQ(choice.chosen(), 3);
    EXPECT_EQ(off, 3 * 4);
    choice.fix(2);
    for (int pass = 0; pass < 200; ++pass) {
        EXPECT_EQ(choice.next(), 2);
        choice.took(pass < 100 ? 1.0 : 100.0);
    }
    EXPECT_EQ(choice.chosen(), 2);
}

TEST(WorkerPool, EndsItsThreadsWhenItEndsBeforeTheyHaveStarted)
{
    // Pools ended at once, or after one run that may not wake a worker, so
    // that a worker often starts only after the run or the end: each must
    // still see the end (a hang here is the fault).
    for (int round = 0; round < 2000; ++round) {
        WorkerPool pool(2 + round % 3);
        if (round % 4 == 1) {
            std::atomic<int> ran = 0;
            pool.run(1 + round % 3, [&](std::int64_t) { ++ran; });
            ASSERT_EQ(ran.load(), 1 + round % 3);
        }
        if (round % 4 == 3) {
            // The caller runs the items of the workers not yet started.
            std::vector<std::atomic<int>> ran(std::size_t(pool.threads()));
            pool.runEach([&](int thread) { ++ran[std::size_t(thread)]; });
            for (const auto& times : ran)
                ASSERT_EQ(times.load(), 1);
        }
    }
}

TEST(WorkerPool, RunsEveryItemOnceRethrowsTheFirstFailureAndEndsItsThreads)
{
    const int before = threadsOfThisProcess();
    {
        WorkerPool pool(4);
        EXPECT_EQ(pool.threads(), 4);
        EXPECT_EQ(threadsOfThisProcess(), before + 3);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> seen(1000);
            pool.run(std::int64_t(seen.size()), [&](std::int64_t i) { ++seen[std::size_t(i)]; });
            for (const auto& count : seen)
                ASSERT_EQ(count.load(), 1);
        }
        std::atomic<int> ran = 0;
        EXPECT_THROW(pool.run(100,
                         [&](std::int64_t i) {
                             ++ran;
                             if (i == 10)
                                 throw std::length_error("item 10");
                         }),
            std::length_error);
        EXPECT_LT(ran.load(), 100 + pool.threads());
        // Still serves after a failure.
        std::atomic<int> after = 0;
        pool.run(10, [&](std::int64_t) { ++after; });
        EXPECT_EQ(after.load(), 10);
    }
    // A joined thread is still listed for a moment while it exits: waits
    // for the list to lose it.
    int after = threadsOfThisProcess();
    for (int look = 0; look < 20000 && after != before; ++look) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        after = threadsOfThisProcess();
    }
    EXPECT_EQ(after, before);
    EXPECT_GE(WorkerPool::allowedProcessors(), 1);
}

} // namespace
