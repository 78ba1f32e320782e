// The AVX2 build with 16-bit integer products for long prefills; compiled
// with -mavx2 -mfma -mf16c, and called only when the processor has them.
//
// The same fixed-point inputs as the AVX-512 build's (KernelsVnni.cpp): each
// group's values scaled so that the largest magnitude is 32767 and rounded,
// the stored 4-bit integers exact in 16 bits. One multiply-add of 16-bit
// pairs (vpmaddwd) makes 16 products of a vector and sums them two by two
// into 32-bit integers exactly, and an integer addition takes the pair sums
// into the group's sums; on processors that issue both two a cycle that is
// twice the products of two fp32 multiply-adds. Each group's integer sum then
// meets the group's scale and the input's step once in fp32, and the biases
// meet the groups' input sums (of the values as given) as in the other
// builds.
//
// Exactness: a pair sum is at most 2 x 15 x 32767 = 982,410 in magnitude,
// and a group of at most 1,024 values sums 512 of them, at most 503,001,920:
// within a 32-bit integer (2,147,483,647), so no sum wraps.
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

namespace fixed {

// Positions a tile holds: two vectors of 8 rows' sums by 6 positions take
// 12 of the 16 registers, the two vectors of weights and the broadcast
// input value the rest.
constexpr int maxTile = 6;
// Values of each row a panel holds at most: 512 pairs of 16 rows, 32 KB.
constexpr std::int64_t segment = 1024;
// The tiles of positions whose inputs meet every panel of a segment's rows
// before the next segment's (192 positions by 1,024 values, 384 KB: within
// the second-level cache beside a panel).
constexpr std::int64_t tilesABlock = 32;

static_assert(2 * 15 * 32767LL * (segment / 2) <= 2147483647LL, "a group's integer sum fits 32 bits");

// The first `left` (clamped to 0 ... 8) lanes set.
__m256i lanesBelow(std::int64_t left)
{
    const int n = left >= 8 ? 8 : left <= 0 ? 0 : int(left);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// r[i] holds words i x 8 ... i x 8 + 7; after, r[i] holds word i of every
// vector before.
void transpose8(__m256i r[8])
{
    __m256i t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    __m256i u[8];
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// A segment of the rows r0 ... r0 + 15 (those from `count` on zero): the
// pairs of values [v0, v0 + 2 x pairs) of each row, pair s of row i as the
// 32-bit word q[2s] | q[2s + 1] << 16 at pairs[s x 16 + i]; and the scales
// and biases of the segment's groups, group g of row i at [g x 16 + i].
struct alignas(64) Panel {
    std::uint32_t pairs[segment / 2 * 16];
    float scales[segment / 8 * 16];
    float biases[segment / 8 * 16];
};

void unpack(const PackedRows& w, std::int64_t r0, std::int64_t count, std::int64_t v0, std::int64_t values,
    std::int64_t g0, std::int64_t groups, Panel& panel)
{
    const __m256i nibble = _mm256_set1_epi32(0xf);
    for (int half = 0; half < 2; ++half) {
        const std::int64_t present = count - 8 * half;
        const std::int64_t first = r0 + 8 * half;
        const std::uint32_t* base = w.words + first * w.wordsPerRow + v0 / 8;
        // 8 words of each of the 8 rows at a time, read as they lie and
        // turned so that a vector holds one word of every row.
        for (std::int64_t c = 0; c < values / 8; c += 8) {
            const std::int64_t words = smaller(8, values / 8 - c);
            const __m256i wanted = lanesBelow(words);
            __m256i r[8];
            for (int i = 0; i < 8; ++i) {
                const auto* from = reinterpret_cast<const int*>(base + i * w.wordsPerRow + c);
                r[i] = i >= present ? _mm256_setzero_si256()
                    : words == 8    ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from))
                                    : _mm256_maskload_epi32(from, wanted);
            }
            transpose8(r);
            for (std::int64_t l = 0; l < words; ++l) {
                for (int j = 0; j < 4; ++j) {
                    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(r[l], 8 * j), nibble);
                    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(r[l], 8 * j + 4), nibble);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(panel.pairs + ((c + l) * 4 + j) * 16 + 8 * half),
                        _mm256_or_si256(low, _mm256_slli_epi32(high, 16)));
                }
            }
        }
        for (std::int64_t g = 0; g < groups; ++g) {
            for (int i = 0; i < 8; ++i) {
                const std::int64_t at = (first + i) * w.groupStride + g0 + g;
                panel.scales[g * 16 + 8 * half + i] = i < present ? w.scales[at] : 0.0f;
                panel.biases[g * 16 + 8 * half + i] = i < present ? w.biases[at] : 0.0f;
            }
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

// low += the products of `a`'s pairs and the pair at `x` in every lane, and
// high += those of `b`'s. Written out: GCC 12 broadcasts a step's six input
// pairs before its products, which leaves too few registers for the twelve
// sums and moves them to the stack and back on every step.
[[gnu::always_inline]] inline void addPairs(__m256i& low, __m256i& high, __m256i a, __m256i b, const std::int32_t* x)
{
    __m256i value, product;
    asm("vpbroadcastd %[x], %[value]\n\t"
        "vpmaddwd %[a], %[value], %[product]\n\t"
        "vpaddd %[product], %[low], %[low]\n\t"
        "vpmaddwd %[b], %[value], %[value]\n\t"
        "vpaddd %[value], %[high], %[high]"
        : [low] "+x"(low), [high] "+x"(high), [value] "=&x"(value), [product] "=&x"(product)
        : [a] "x"(a), [b] "x"(b), [x] "m"(*x));
}

// Positions first ... first + P - 1 (one tile of the inputs) against the
// panel's rows r0 ... r0 + 15 (those from `count` on neither read nor
// written in y). The tile's fp32 sums wait in `sums` (first-level cache)
// while a group's integer sums take the registers.
template <int P>
[[gnu::always_inline]] inline void tile(const Segment& s, std::int64_t first, std::int64_t r0, std::int64_t count,
    std::int64_t pairsARow, std::int64_t groupStride, float* y, std::int64_t yStride)
{
    const __m256i low = lanesBelow(count);
    const __m256i high = lanesBelow(count - 8);
    alignas(32) float sums[P * 16];
    for (int p = 0; p < P; ++p) {
        const float* at = y + (first + p) * yStride + r0;
        _mm256_store_ps(sums + p * 16, s.first ? _mm256_setzero_ps() : _mm256_maskload_ps(at, low));
        _mm256_store_ps(sums + p * 16 + 8, s.first ? _mm256_setzero_ps() : _mm256_maskload_ps(at + 8, high));
    }
    const auto* x = reinterpret_cast<const std::int32_t*>(s.in->parts.data()) + first * pairsARow + s.s0 * P;
    const float* steps = s.in->values.data() + first * groupStride + s.g0 * P;
    const float* inputSums = s.in->sums.data() + first * groupStride + s.g0 * P;
    const std::uint32_t* pairs = s.panel->pairs;
    for (std::int64_t g = 0; g < s.groups; ++g) {
        __m256i dots[P][2];
#pragma GCC unroll 6
        for (int p = 0; p < P; ++p) {
            dots[p][0] = _mm256_setzero_si256();
            dots[p][1] = _mm256_setzero_si256();
        }
        for (std::int64_t k = 0; k < s.pairsAGroup; ++k) {
            const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs + k * 16));
            const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs + k * 16 + 8));
#pragma GCC unroll 6
            for (int p = 0; p < P; ++p)
                addPairs(dots[p][0], dots[p][1], a, b, x + k * P + p);
        }
        pairs += s.pairsAGroup * 16;
        x += s.pairsAGroup * P;
        const __m256 scaleA = _mm256_load_ps(s.panel->scales + g * 16);
        const __m256 scaleB = _mm256_load_ps(s.panel->scales + g * 16 + 8);
        const __m256 biasA = _mm256_load_ps(s.panel->biases + g * 16);
        const __m256 biasB = _mm256_load_ps(s.panel->biases + g * 16 + 8);
#pragma GCC unroll 6
        for (int p = 0; p < P; ++p) {
            const __m256 step = _mm256_set1_ps(steps[g * P + p]);
            const __m256 inputSum = _mm256_set1_ps(inputSums[g * P + p]);
            float* at = sums + p * 16;
            __m256 sumA = _mm256_fmadd_ps(biasA, inputSum, _mm256_load_ps(at));
            __m256 sumB = _mm256_fmadd_ps(biasB, inputSum, _mm256_load_ps(at + 8));
            sumA = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dots[p][0]), _mm256_mul_ps(scaleA, step), sumA);
            sumB = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dots[p][1]), _mm256_mul_ps(scaleB, step), sumB);
            _mm256_store_ps(at, sumA);
            _mm256_store_ps(at + 8, sumB);
        }
    }
    for (int p = 0; p < P; ++p) {
        float* at = y + (first + p) * yStride + r0;
        _mm256_maskstore_ps(at, low, _mm256_load_ps(sums + p * 16));
        _mm256_maskstore_ps(at + 8, high, _mm256_load_ps(sums + p * 16 + 8));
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

// The lines of a panel's words, scales and biases (rows r0 ... r0 +
// count - 1), asked for in `tiles` shares.
class Ahead {
public:
    Ahead(const PackedRows& w, std::int64_t count, std::int64_t r0, std::int64_t v0, std::int64_t values,
        std::int64_t g0, std::int64_t groups, std::int64_t tiles)
        : m_w(w)
        , m_r0(r0)
        , m_v0(v0)
        , m_g0(g0)
        , m_wordLines((values / 8 + 15) / 16)
        , m_groupLines((groups + 15) / 16)
        , m_linesARow(m_wordLines + 2 * m_groupLines)
        , m_lines(count > 0 ? count * m_linesARow : 0)
        , m_share(tiles > 0 ? (m_lines + tiles - 1) / tiles : 0)
    {
    }

    void ask(std::int64_t tile) const
    {
        const std::int64_t last = smaller(m_lines, (tile + 1) * m_share);
        for (std::int64_t line = tile * m_share; line < last; ++line) {
            const std::int64_t row = m_r0 + line / m_linesARow;
            const std::int64_t at = line % m_linesARow;
            if (at < m_wordLines)
                __builtin_prefetch(m_w.words + row * m_w.wordsPerRow + m_v0 / 8 + at * 16);
            else if (at < m_wordLines + m_groupLines)
                __builtin_prefetch(m_w.scales + row * m_w.groupStride + m_g0 + (at - m_wordLines) * 16);
            else
                __builtin_prefetch(m_w.biases + row * m_w.groupStride + m_g0 + (at - m_wordLines - m_groupLines) * 16);
        }
    }

private:
    const PackedRows& m_w;
    std::int64_t m_r0, m_v0, m_g0, m_wordLines, m_groupLines, m_linesARow, m_lines, m_share;
};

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
            for (std::int64_t r0 = begin; r0 < end; r0 += 16) {
                const std::int64_t count = smaller(16, end - r0);
                unpack(w, r0, count, g0 * groupSize, groups * groupSize, g0, groups, panel);
                const Segment s { &panel, g0 * groupSize / 2, g0, groups, groupSize / 2, &in, g0 == 0 };
                // The next panel's words and scales are asked for a few
                // lines a tile while this one's are multiplied: the first
                // reads of a panel otherwise wait on memory.
                const Ahead ahead(
                    w, smaller(16, end - r0 - 16), r0 + 16, g0 * groupSize, groups * groupSize, g0, groups, t1 - t0);
                for (std::int64_t t = t0; t < t1; ++t) {
                    ahead.ask(t - t0);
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
// have none either, as a float product's would. Groups are of a multiple of
// 8 values (whole words of 4-bit rows).
void position(const float* x, std::int64_t columns, std::int64_t groupSize, std::int64_t count, std::uint16_t* pairs,
    float* steps)
{
    const __m256i most = _mm256_set1_epi32(32767);
    const __m256i least = _mm256_set1_epi32(-32767);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    auto* to = reinterpret_cast<std::uint32_t*>(pairs);
    for (std::int64_t g0 = 0; g0 < columns; g0 += groupSize) {
        __m256 top = _mm256_setzero_ps();
        // The maximum drops no numbers: they are looked for apart.
        __m256 unordered = _mm256_setzero_ps();
        for (std::int64_t i = 0; i < groupSize; i += 8) {
            const __m256 values = _mm256_loadu_ps(x + g0 + i);
            unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(values, values, _CMP_UNORD_Q));
            top = _mm256_max_ps(top, _mm256_and_ps(values, magnitude));
        }
        __m128 four = _mm_max_ps(_mm256_castps256_ps128(top), _mm256_extractf128_ps(top, 1));
        four = _mm_max_ps(four, _mm_movehl_ps(four, four));
        const float largest = _mm_cvtss_f32(_mm_max_ss(four, _mm_movehdup_ps(four)));
        const bool finite = _mm256_movemask_ps(unordered) == 0 && largest <= 3.4028235e38f;
        steps[g0 / groupSize * count] = !finite ? __builtin_nanf("") : largest / 32767.0f;
        const __m256 inverse = _mm256_set1_ps(finite && largest > 0 ? 32767.0f / largest : 0.0f);
        for (std::int64_t i = 0; i < groupSize; i += 8) {
            const __m256i rounded = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + g0 + i), inverse));
            const __m256i held = _mm256_max_epi32(least, _mm256_min_epi32(most, rounded));
            alignas(16) std::uint32_t words[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(words),
                _mm_packs_epi32(_mm256_castsi256_si128(held), _mm256_extracti128_si256(held, 1)));
            const std::int64_t firstPair = (g0 + i) / 2;
            for (int k = 0; k < 4; ++k)
                to[(firstPair + k) * count] = words[k];
        }
    }
}

const Kernels& base()
{
    static const Kernels k = avx2();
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

Kernels avx2Fixed()
{
    Kernels k = avx2();
    k.isa = Isa::avx2Fixed;
    k.packed = fixed::packed;
    // A take's own prompt and its drafts stay in fp32; the prompt prefixes
    // (hundreds of positions) take the integer products. Speed alone would
    // take them from fewer: on a Zen 3 processor (one thread, the weights in
    // its third-level cache) they pass the fp32 products at about 5
    // positions, and take half their time from about 48.
    k.fixedFrom = 128;
    k.fixedTile = fixed::maxTile;
    k.fixedPosition = fixed::position;
    return k;
}

} // namespace veltrin::platform::lm::vector
