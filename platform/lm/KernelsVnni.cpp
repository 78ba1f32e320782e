// The AVX-512 build with 16-bit integer products for long prefills and 8-bit
// ones for passes of one position; compiled with -mavx512vnni, and called
// only when the processor has it.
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

__mmask16 mask(std::int64_t left)
{
    return left >= 16 ? __mmask16(0xffff) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
}

// The largest magnitude of the `count` values from x; no number when one of
// them is no number or infinite (the maximum drops no numbers: they are
// looked for apart). With `sum`, *sum is their sum.
float largestOf(const float* x, std::int64_t count, float* sum = nullptr)
{
    __m512 top = _mm512_setzero_ps();
    __m512 total = _mm512_setzero_ps();
    __mmask16 unordered = 0;
    for (std::int64_t i = 0; i < count; i += 16) {
        const __m512 values = _mm512_maskz_loadu_ps(mask(count - i), x + i);
        unordered |= _mm512_cmp_ps_mask(values, values, _CMP_UNORD_Q);
        top = _mm512_max_ps(top, _mm512_abs_ps(values));
        total = _mm512_add_ps(total, values);
    }
    if (sum)
        *sum = _mm512_reduce_add_ps(total);
    const float largest = _mm512_reduce_max_ps(top);
    return unordered == 0 && largest <= 3.4028235e38f ? largest : __builtin_nanf("");
}

namespace fixed {

constexpr int maxTile = 12;
// Values of each row a panel holds at most: 512 pairs of 32 rows, 64 KB.
constexpr std::int64_t segment = 1024;
// The tiles of positions whose inputs meet every panel of a segment's rows
// before the next segment's (384 positions by 1,024 values, 768 KB).
constexpr std::int64_t tilesABlock = 32;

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
        const float largest = largestOf(x + g0, groupSize);
        const bool finite = !__builtin_isnan(largest);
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

} // namespace fixed

// A product of one position (Kernels.hpp: `bytes` inputs): each lane's four
// bytes of 4-bit values (low and high halves apart) meet four bytes of the
// input in one instruction, where the fp32 product looks up, shifts and
// multiplies each value. One thread's product of weights in its cache ran
// at 20-28 GB/s of weights against the fp32 product's 11, and decoding on
// 15 processors, which share the memory's bandwidth, read 62-64 % of the
// bound against 40-42 % (lm_bench, the two alternating).
namespace bytes {

constexpr int lanes = V512::lanes;
// The largest magnitude of a group as a step count: 127 x 256, so that the
// high byte of the largest is 127 and every low byte lies in -128 ... 127.
constexpr float most = 32512.0f;

// acc += the sums of four products of `a`'s unsigned bytes and `x`'s signed
// ones in each lane. Written out, as for the 16-bit products.
[[gnu::always_inline]] inline void addBytes(__m512i& acc, __m512i a, __m512i x)
{
    asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(x));
}

// The `count` (at most 16) stored scales or biases from p as floats, zero
// past them (none past them is read).
[[gnu::always_inline]] inline __m512 stored(const std::uint16_t* p, __mmask16 count, bool bfloat16)
{
    const __m256i halves = _mm256_maskz_loadu_epi16(count, p);
    return bfloat16 ? _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(halves), 16))
                    : _mm512_cvtph_ps(halves);
}

// The scales and biases are read as stored, half the bytes of their fp32
// copies: with the words, the scales and the biases in one stream each, the
// scales and biases alone cost a pass of one position 12-16 % of its time
// as fp32 copies on 15 processors, and half that as stored (reading alone).
template <int R>
[[gnu::always_inline]] inline void tile(const PackedRows& w, std::int64_t r0, const PreparedInput& in, float* y)
{
    const std::int64_t chunks = (w.wordsPerRow + lanes - 1) / lanes;
    const auto* x = reinterpret_cast<const __m512i*>(in.parts.data());
    const __m512i nibbles = _mm512_set1_epi8(0x0f);
    __m512 sums[R];
    for (int i = 0; i < R; ++i)
        sums[i] = _mm512_setzero_ps();
    // As in the fp32 product: a chunk's words load while the chunk before
    // is multiplied, and the scales and biases of the rows as far ahead are
    // asked for once a tile.
    __m512i next[R];
    for (int i = 0; i < R; ++i) {
        const std::int64_t ahead = (r0 + i + prefetchRows) * w.groups;
        for (std::int64_t g = 0; g < w.groups; g += 32) {
            __builtin_prefetch(w.storedScales + ahead + g);
            __builtin_prefetch(w.storedBiases + ahead + g);
        }
    }
    loadChunk<V512, R, 1>(w, r0, 0, next);
    for (std::int64_t c = 0; c < chunks; ++c) {
        const __m512i index = _mm512_loadu_si512(w.laneGroups + c * lanes);
        const std::int64_t first = w.chunkGroups[c];
        const __mmask16 present = mask(w.groups - first);
        __m512i packed[R];
        for (int i = 0; i < R; ++i)
            packed[i] = next[i];
        if (c + 1 < chunks)
            loadChunk<V512, R, 1>(w, r0, c + 1, next);
        const __m512i highEven = _mm512_load_si512(x + 4 * c);
        const __m512i highOdd = _mm512_load_si512(x + 4 * c + 1);
        const __m512i lowEven = _mm512_load_si512(x + 4 * c + 2);
        const __m512i lowOdd = _mm512_load_si512(x + 4 * c + 3);
        const __m512 steps = _mm512_load_ps(in.values.data() + c * lanes);
        for (int i = 0; i < R; ++i) {
            const __m512i even = _mm512_and_si512(packed[i], nibbles);
            const __m512i odd = _mm512_and_si512(_mm512_srli_epi32(packed[i], 4), nibbles);
            __m512i acc = _mm512_setzero_si512();
            addBytes(acc, even, highEven);
            addBytes(acc, odd, highOdd);
            acc = _mm512_slli_epi32(acc, 8);
            addBytes(acc, even, lowEven);
            addBytes(acc, odd, lowOdd);
            const __m512 scale = _mm512_permutexvar_ps(
                index, stored(w.storedScales + (r0 + i) * w.groups + first, present, w.bfloat16));
            sums[i] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc), _mm512_mul_ps(scale, steps), sums[i]);
        }
    }
    // The biases: bias x (the sum of the group's inputs).
    for (int i = 0; i < R; ++i) {
        const std::uint16_t* biases = w.storedBiases + (r0 + i) * w.groups;
        __m512 b = _mm512_setzero_ps();
        for (std::int64_t g = 0; g < w.groups; g += lanes)
            b = _mm512_fmadd_ps(
                stored(biases + g, mask(w.groups - g), w.bfloat16), _mm512_load_ps(in.sums.data() + g), b);
        y[r0 + i] = _mm512_reduce_add_ps(_mm512_add_ps(sums[i], b));
    }
}

void product(const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y)
{
    std::int64_t r = begin;
    for (; r + 4 <= end; r += 4)
        tile<4>(w, r, in, y);
    for (; r + 2 <= end; r += 2)
        tile<2>(w, r, in, y);
    if (r < end)
        tile<1>(w, r, in, y);
}

// Each group's values over its step, rounded to nearest even and held
// within +-32512, as high and low bytes; a group whose largest magnitude is
// no finite number has no number for its step, so its sums have none.
void position(const float* x, std::int64_t columns, std::int64_t groupSize, std::int8_t* parts, float* laneSteps,
    float* groupSums)
{
    const std::int64_t words = columns / 8;
    const std::int64_t chunks = (words + lanes - 1) / lanes;
    const std::int64_t groups = columns / groupSize;
    const std::int64_t wordsAGroup = groupSize / 8;
    // The groups' steps first, in the room of the lanes', then spread.
    for (std::int64_t g = 0; g < groups; ++g)
        laneSteps[g] = largestOf(x + g * groupSize, groupSize, groupSums + g) / most;
    spreadSteps(laneSteps, groups, wordsAGroup, words, chunks, lanes);

    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512i top = _mm512_set1_epi32(int(most));
    const __m512i bottom = _mm512_set1_epi32(-int(most));
    const __m512i half = _mm512_set1_epi32(128);
    for (std::int64_t c = 0; c < chunks; ++c) {
        const __m512 steps = _mm512_load_ps(laneSteps + c * lanes);
        const __m512 inverses = _mm512_maskz_div_ps(
            _mm512_cmp_ps_mask(steps, _mm512_setzero_ps(), _CMP_GT_OQ), _mm512_set1_ps(1.0f), steps);
        std::int8_t* to = parts + c * 16 * lanes;
        // 32 columns (4 words) at a time: two vectors of 16.
        for (int k = 0; k < 4; ++k) {
            __m512i high[2], low[2];
            for (int h = 0; h < 2; ++h) {
                const std::int64_t column = c * 128 + k * 32 + h * 16;
                // Lanes 0-7 of the 16 columns lie in the chunk's word
                // `first`, lanes 8-15 in the next.
                const int first = k * 4 + h * 2;
                const __m512i which = _mm512_add_epi32(_mm512_set1_epi32(first),
                    _mm512_srli_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), 3));
                const __m512 inverse = _mm512_permutexvar_ps(which, inverses);
                const __m512 values = _mm512_maskz_loadu_ps(mask(columns - column), x + column);
                __m512i q = _mm512_cvtps_epi32(_mm512_mul_ps(values, inverse));
                q = _mm512_max_epi32(bottom, _mm512_min_epi32(top, q));
                high[h] = _mm512_srai_epi32(_mm512_add_epi32(q, half), 8);
                low[h] = _mm512_sub_epi32(q, _mm512_slli_epi32(high[h], 8));
            }
            const auto store = [&](int part, const __m512i(&v)[2], __m512i pick) {
                _mm_store_si128(reinterpret_cast<__m128i*>(to + part * 4 * lanes + k * 16),
                    _mm512_cvtepi32_epi8(_mm512_permutex2var_epi32(v[0], pick, v[1])));
            };
            store(0, high, even);
            store(1, high, odd);
            store(2, low, even);
            store(3, low, odd);
        }
    }
}

} // namespace bytes

namespace fixed {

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
    else if (in.bytes)
        bytes::product(w, in, begin, end, y);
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
    // A pass of one position, bound by the memory's bandwidth, takes the
    // 8-bit products.
    k.bytesOfOne = true;
    k.bytesPosition = bytes::position;
    return k;
}

} // namespace veltrin::platform::lm::vector
