// The AVX-512 build with 16-bit integer products for long prefills; compiled
// with -mavx512vnni, and called only when the processor has it.
//
// A product of `fixedFrom` positions or more over 4-bit rows takes its inputs
// in 16-bit fixed point (Kernels.hpp: `fixed` inputs): each group's values
// scaled so that the largest magnitude is 32767 and rounded. The stored
// 4-bit integers are exact in 16 bits, so one multiply-add instruction sums
// two products of every row's lane exactly in 32-bit integers, twice the
// products an fp32 multiply-add makes; each group's integer sum then meets
// the group's scale and the input's scale once in fp32, and the biases meet
// the groups' input sums (of the values as given) as in the other builds.
#include "platform/lm/Avx512Math.hpp"
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

namespace fixed {

constexpr int maxTile = 12;
// Values of each row a panel holds at most: 512 pairs of 32 rows, 64 KB.
constexpr std::int64_t segment = 1024;
// The tiles of positions whose inputs meet every panel of a segment's rows
// before the next segment's (384 positions by 1,024 values, 768 KB).
constexpr std::int64_t tilesABlock = 32;

__mmask16 mask(std::int64_t left)
{
    return left >= 16 ? __mmask16(0xffff) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
}

// A segment of the rows r0 ... r0 + 31 (those from `count` on zero): the
// pairs of values [v0, v0 + 2 x pairs) of each row, pair s of row i as the
// 32-bit word q[2s] | q[2s + 1] << 16 at panel[s x 32 + i]; and the scales
// and biases of the segment's groups, group g of row i at [g x 32 + i].
struct alignas(64) Panel {
    std::uint32_t pairs[segment / 2 * 32];
    float scales[segment / 8 * 32];
    float biases[segment / 8 * 32];
};

void unpack(const PackedRows& w, std::int64_t r0, std::int64_t count, std::int64_t v0, std::int64_t values,
    std::int64_t g0, std::int64_t groups, Panel& panel)
{
    const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i nibble = _mm512_set1_epi32(0xf);
    for (int half = 0; half < 2; ++half) {
        const __mmask16 present = mask(count - 16 * half);
        const std::int64_t first = r0 + 16 * half;
        const std::uint32_t* base = w.words + first * w.wordsPerRow + v0 / 8;
        // 16 words of each of the 16 rows at a time, read as they lie and
        // turned so that a vector holds one word of every row.
        for (std::int64_t c = 0; c < values / 8; c += 16) {
            const std::int64_t words = smaller(16, values / 8 - c);
            __m512i r[16];
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i)
                r[i] = (present >> i) & 1u ? _mm512_maskz_loadu_epi32(mask(words), base + i * w.wordsPerRow + c)
                                           : _mm512_setzero_si512();
            transpose16(r);
            for (std::int64_t l = 0; l < words; ++l) {
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    const __m512i low = _mm512_and_si512(_mm512_srli_epi32(r[l], unsigned(8 * j)), nibble);
                    const __m512i high = _mm512_and_si512(_mm512_srli_epi32(r[l], unsigned(8 * j + 4)), nibble);
                    _mm512_store_si512(panel.pairs + ((c + l) * 4 + j) * 32 + 16 * half,
                        _mm512_or_si512(low, _mm512_slli_epi32(high, 16)));
                }
            }
        }
        const __m512i apart = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int(w.groupStride)));
        for (std::int64_t g = 0; g < groups; ++g) {
            const std::int64_t at = first * w.groupStride + g0 + g;
            _mm512_store_ps(panel.scales + g * 32 + 16 * half,
                _mm512_mask_i32gather_ps(_mm512_setzero_ps(), present, apart, w.scales + at, 4));
            _mm512_store_ps(panel.biases + g * 32 + 16 * half,
                _mm512_mask_i32gather_ps(_mm512_setzero_ps(), present, apart, w.biases + at, 4));
        }
    }
}

// What the tiles multiply: the panel's groups [g0, g0 + groups), each of
// `pairsAGroup` pairs, starting at pair `s0` of each position's inputs.
struct Segment {
    const Panel* panel;
    std::int64_t s0, g0, groups, pairsAGroup;
    const PreparedInput* in;
    bool first; // of the rows: the sums start from zero, not from y
};

// acc += the products of `a`'s pairs and the pair at `x` in every lane. Written
// out: GCC 12 copies the sum of the intrinsic's form to the stack and back on
// every step of a tile (a third of the speed).
[[gnu::always_inline]] inline void addPairs(__m512i& acc, __m512i a, __m512i x)
{
    asm("vpdpwssd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(x));
}

// Positions t.first ... t.first + P - 1 (one tile of the inputs) against the
// panel's rows r0 ... r0 + 31 (those from `count` on neither read nor
// written in y). The tile's fp32 sums wait in `sums` (first-level cache)
// while a group's integer sums take the registers.
template <int P>
[[gnu::always_inline]] inline void tile(const Segment& s, std::int64_t first, std::int64_t r0, std::int64_t count,
    std::int64_t pairsARow, std::int64_t groupStride, float* y, std::int64_t yStride)
{
    const __mmask16 low = mask(count);
    const __mmask16 high = mask(count - 16);
    alignas(64) float sums[P * 32];
    for (int p = 0; p < P; ++p) {
        const float* at = y + (first + p) * yStride + r0;
        _mm512_store_ps(sums + p * 32, s.first ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(low, at));
        _mm512_store_ps(sums + p * 32 + 16, s.first ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(high, at + 16));
    }
    const auto* x = reinterpret_cast<const std::int32_t*>(s.in->parts.data()) + first * pairsARow + s.s0 * P;
    const float* scales = s.in->values.data() + first * groupStride + s.g0 * P;
    const float* inputSums = s.in->sums.data() + first * groupStride + s.g0 * P;
    const std::uint32_t* pairs = s.panel->pairs;
    for (std::int64_t g = 0; g < s.groups; ++g) {
        __m512i dots[P][2];
#pragma GCC unroll 12
        for (int p = 0; p < P; ++p) {
            dots[p][0] = _mm512_setzero_si512();
            dots[p][1] = _mm512_setzero_si512();
        }
        for (std::int64_t k = 0; k < s.pairsAGroup; ++k) {
            const __m512i a = _mm512_load_si512(pairs + k * 32);
            const __m512i b = _mm512_load_si512(pairs + k * 32 + 16);
#pragma GCC unroll 12
            for (int p = 0; p < P; ++p) {
                const __m512i value = _mm512_set1_epi32(x[k * P + p]);
                addPairs(dots[p][0], a, value);
                addPairs(dots[p][1], b, value);
            }
        }
        pairs += s.pairsAGroup * 32;
        x += s.pairsAGroup * P;
        const __m512 scaleA = _mm512_load_ps(s.panel->scales + g * 32);
        const __m512 scaleB = _mm512_load_ps(s.panel->scales + g * 32 + 16);
        const __m512 biasA = _mm512_load_ps(s.panel->biases + g * 32);
        const __m512 biasB = _mm512_load_ps(s.panel->biases + g * 32 + 16);
#pragma GCC unroll 12
        for (int p = 0; p < P; ++p) {
            const __m512 inputScale = _mm512_set1_ps(scales[g * P + p]);
            const __m512 inputSum = _mm512_set1_ps(inputSums[g * P + p]);
            float* at = sums + p * 32;
            __m512 sumA = _mm512_fmadd_ps(biasA, inputSum, _mm512_load_ps(at));
            __m512 sumB = _mm512_fmadd_ps(biasB, inputSum, _mm512_load_ps(at + 16));
            sumA = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dots[p][0]), _mm512_mul_ps(scaleA, inputScale), sumA);
            sumB = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dots[p][1]), _mm512_mul_ps(scaleB, inputScale), sumB);
            _mm512_store_ps(at, sumA);
            _mm512_store_ps(at + 16, sumB);
        }
    }
    for (int p = 0; p < P; ++p) {
        float* at = y + (first + p) * yStride + r0;
        _mm512_mask_storeu_ps(at, low, _mm512_load_ps(sums + p * 32));
        _mm512_mask_storeu_ps(at + 16, high, _mm512_load_ps(sums + p * 32 + 16));
    }
}

template <int P = maxTile>
void tileOf(int n, const Segment& s, std::int64_t first, std::int64_t r0, std::int64_t count, std::int64_t pairsARow,
    std::int64_t groupStride, float* y, std::int64_t yStride)
{
    if constexpr (P > 1) {
        if (n < P) {
            tileOf<P - 1>(n, s, first, r0, count, pairsARow, groupStride, y, yStride);
            return;
        }
    }
    tile<P>(s, first, r0, count, pairsARow, groupStride, y, yStride);
}

void product(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    const std::int64_t columns = w.wordsPerRow * 8;
    const std::int64_t groupSize = columns / w.groups;
    const std::int64_t segmentGroups = segment / groupSize;
    thread_local Panel panel;
    const std::int64_t tiles = positionTiles(in.positions, maxTile);
    for (std::int64_t t0 = 0; t0 < tiles; t0 += tilesABlock) {
        const std::int64_t t1 = smaller(tiles, t0 + tilesABlock);
        for (std::int64_t g0 = 0; g0 < w.groups; g0 += segmentGroups) {
            const std::int64_t groups = smaller(segmentGroups, w.groups - g0);
            for (std::int64_t r0 = begin; r0 < end; r0 += 32) {
                const std::int64_t count = smaller(32, end - r0);
                unpack(w, r0, count, g0 * groupSize, groups * groupSize, g0, groups, panel);
                const Segment s { &panel, g0 * groupSize / 2, g0, groups, groupSize / 2, &in, g0 == 0 };
                for (std::int64_t t = t0; t < t1; ++t) {
                    const PositionTile tile = positionTileAt(in.positions, maxTile, t);
                    tileOf(int(tile.count), s, tile.first, r0, count, columns / 2, w.groupStride, y, yStride);
                }
            }
        }
    }
}

// Each group's values over its step, rounded to nearest even (the
// processor's conversion) and held within +-32767; a group whose largest
// magnitude is no finite number has no number for its step, so its sums
// have none either, as a float product's would.
void position(const float* x, std::int64_t columns, std::int64_t groupSize, std::int64_t count, std::uint16_t* pairs,
    float* steps)
{
    const __m512i most = _mm512_set1_epi32(32767);
    const __m512i least = _mm512_set1_epi32(-32767);
    auto* to = reinterpret_cast<std::uint32_t*>(pairs);
    for (std::int64_t g0 = 0; g0 < columns; g0 += groupSize) {
        __m512 top = _mm512_setzero_ps();
        // The maximum drops no numbers: they are looked for apart.
        __mmask16 unordered = 0;
        for (std::int64_t i = 0; i < groupSize; i += 16) {
            const __m512 values = _mm512_maskz_loadu_ps(mask(groupSize - i), x + g0 + i);
            unordered |= _mm512_cmp_ps_mask(values, values, _CMP_UNORD_Q);
            top = _mm512_max_ps(top, _mm512_abs_ps(values));
        }
        const float largest = _mm512_reduce_max_ps(top);
        const bool finite = unordered == 0 && largest <= 3.4028235e38f;
        steps[g0 / groupSize * count] = !finite ? __builtin_nanf("") : largest / 32767.0f;
        const __m512 inverse = _mm512_set1_ps(finite && largest > 0 ? 32767.0f / largest : 0.0f);
        for (std::int64_t i = 0; i < groupSize; i += 16) {
            const __mmask16 m = mask(groupSize - i);
            const __m512i rounded = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_maskz_loadu_ps(m, x + g0 + i), inverse));
            alignas(32) std::uint32_t words[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(words),
                _mm512_cvtepi32_epi16(_mm512_max_epi32(least, _mm512_min_epi32(most, rounded))));
            const std::int64_t first = (g0 + i) / 2;
            const std::int64_t n = smaller(8, (groupSize - i) / 2);
            for (std::int64_t k = 0; k < n; ++k)
                to[(first + k) * count] = words[k];
        }
    }
}

const Kernels& base()
{
    static const Kernels k = avx512();
    return k;
}

void packed(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    if (in.fixed)
        product(w, in, begin, end, y, yStride);
    else
        base().packed(w, in, begin, end, y, yStride);
}

} // namespace fixed

} // namespace

Kernels vnni()
{
    Kernels k = avx512();
    k.isa = Isa::vnni;
    k.packed = fixed::packed;
    // A take's own prompt and its drafts stay in fp32; the prompt prefixes
    // (hundreds of positions) take the integer products.
    k.fixedFrom = 128;
    k.fixedTile = fixed::maxTile;
    k.fixedPosition = fixed::position;
    return k;
}

} // namespace veltrin::platform::lm::vector
