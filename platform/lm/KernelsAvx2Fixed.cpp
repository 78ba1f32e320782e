// The AVX2 build with 16-bit integer products for long prefills and 8-bit
// ones for passes of one position; compiled with -mavx2 -mfma -mf16c, and
// called only when the processor has them.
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
#include "platform/lm/Avx2Math.hpp"
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

namespace bytes {

// The same inputs as the AVX-512 build's products of one position
// (KernelsVnni.cpp, Kernels.hpp: `bytes` inputs), 8 words a chunk. Without a
// four-byte dot product, pairs of bytes are multiplied and summed into 16
// bits (vpmaddubsw: at most 2 x 15 x 128 = 3,840, so never saturated), then
// pairs of those into 32 bits (vpmaddwd).
constexpr int lanes = V256::lanes;
constexpr float most = 32512.0f;

// The sums of four products of `a`'s unsigned bytes and `x`'s signed ones in
// each lane, and those of `b` and `y` added.
[[gnu::always_inline]] inline __m256i dots(__m256i a, __m256i x, __m256i b, __m256i y)
{
    const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(a, x), _mm256_maddubs_epi16(b, y));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

template <int R>
[[gnu::always_inline]] inline void tile(const PackedRows& w, std::int64_t r0, const PreparedInput& in, float* y)
{
    const std::int64_t chunks = (w.wordsPerRow + lanes - 1) / lanes;
    const auto* x = reinterpret_cast<const __m256i*>(in.parts.data());
    const __m256i nibbles = _mm256_set1_epi8(0x0f);
    __m256 sums[R][1];
    for (int i = 0; i < R; ++i)
        sums[i][0] = _mm256_setzero_ps();
    __m256i next[R];
    askForGroupsAhead<R>(w, r0);
    loadChunk<V256, R, 1>(w, r0, 0, next);
    for (std::int64_t c = 0; c < chunks; ++c) {
        const __m256i index = V256::loadIndex(w.laneGroups + c * lanes);
        __m256i packed[R];
        for (int i = 0; i < R; ++i)
            packed[i] = next[i];
        if (c + 1 < chunks)
            loadChunk<V256, R, 1>(w, r0, c + 1, next);
        const __m256 steps = _mm256_load_ps(in.values.data() + c * lanes);
        for (int i = 0; i < R; ++i) {
            const __m256i even = _mm256_and_si256(packed[i], nibbles);
            const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(packed[i], 4), nibbles);
            const __m256i high = dots(even, _mm256_load_si256(x + 4 * c), odd, _mm256_load_si256(x + 4 * c + 1));
            const __m256i low = dots(even, _mm256_load_si256(x + 4 * c + 2), odd, _mm256_load_si256(x + 4 * c + 3));
            const __m256i acc = _mm256_add_epi32(_mm256_slli_epi32(high, 8), low);
            const __m256 scale
                = V256::permute(V256::loadF(w.scales + (r0 + i) * w.groupStride + w.chunkGroups[c]), index);
            sums[i][0] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(acc), _mm256_mul_ps(scale, steps), sums[i][0]);
        }
    }
    finish<V256, R, 1>(w, r0, in, 0, sums, y, 0);
}

void product(const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y)
{
    std::int64_t r = begin;
    for (; r + 2 <= end; r += 2)
        tile<2>(w, r, in, y);
    if (r < end)
        tile<1>(w, r, in, y);
}

// Eight 32-bit values, each within -128 ... 127, as eight bytes at `to`.
[[gnu::always_inline]] inline void storeBytes(std::int8_t* to, __m256i v)
{
    const __m256i words = _mm256_packs_epi32(v, v); // per half: 4 words twice
    const __m256i bytes = _mm256_packs_epi16(words, words); // per half: 4 bytes four times
    const std::uint64_t low = std::uint32_t(_mm256_extract_epi32(bytes, 0));
    const std::uint64_t high = std::uint32_t(_mm256_extract_epi32(bytes, 4));
    const std::uint64_t both = low | high << 32;
    __builtin_memcpy(to, &both, 8);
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
    // The groups' steps first, in the room of the lanes', then spread. A
    // group is a word or more: 8 values at a time.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 top = _mm256_setzero_ps();
        __m256 total = _mm256_setzero_ps();
        __m256 unordered = _mm256_setzero_ps();
        for (std::int64_t i = 0; i < groupSize; i += 8) {
            const __m256 values = _mm256_loadu_ps(x + g * groupSize + i);
            unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(values, values, _CMP_UNORD_Q));
            top = _mm256_max_ps(top, _mm256_andnot_ps(sign, values));
            total = _mm256_add_ps(total, values);
        }
        alignas(32) float lanesTop[8];
        _mm256_store_ps(lanesTop, top);
        float largest = 0;
        for (const float value : lanesTop)
            largest = value > largest ? value : largest;
        groupSums[g] = V256::sum(total);
        const bool finite = _mm256_movemask_ps(unordered) == 0 && largest <= 3.4028235e38f;
        laneSteps[g] = finite ? largest / most : __builtin_nanf("");
    }
    spreadSteps(laneSteps, groups, wordsAGroup, words, chunks, lanes);

    // Even columns first within each half of a pair of vectors, then both
    // halves' evens together.
    const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i top = _mm256_set1_epi32(int(most));
    const __m256i bottom = _mm256_set1_epi32(-int(most));
    const __m256i half = _mm256_set1_epi32(128);
    for (std::int64_t c = 0; c < chunks; ++c) {
        std::int8_t* to = parts + c * 16 * lanes;
        // 16 columns (2 words) at a time: two vectors of 8, each one word.
        for (int k = 0; k < 4; ++k) {
            __m256i high[2], low[2];
            for (int h = 0; h < 2; ++h) {
                const std::int64_t word = c * lanes + k * 2 + h;
                const float step = laneSteps[word];
                const __m256 inverse = _mm256_set1_ps(step > 0 ? 1.0f / step : 0.0f);
                const __m256 values = word < words ? _mm256_loadu_ps(x + word * 8) : _mm256_setzero_ps();
                __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(values, inverse));
                q = _mm256_max_epi32(bottom, _mm256_min_epi32(top, q));
                const __m256i highs = _mm256_srai_epi32(_mm256_add_epi32(q, half), 8);
                high[h] = _mm256_permutevar8x32_epi32(highs, apart);
                low[h] = _mm256_permutevar8x32_epi32(_mm256_sub_epi32(q, _mm256_slli_epi32(highs, 8)), apart);
            }
            storeBytes(to + k * 8, _mm256_permute2x128_si256(high[0], high[1], 0x20));
            storeBytes(to + lanes * 4 + k * 8, _mm256_permute2x128_si256(high[0], high[1], 0x31));
            storeBytes(to + 2 * lanes * 4 + k * 8, _mm256_permute2x128_si256(low[0], low[1], 0x20));
            storeBytes(to + 3 * lanes * 4 + k * 8, _mm256_permute2x128_si256(low[0], low[1], 0x31));
        }
    }
}

} // namespace bytes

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
    else if (in.bytes)
        bytes::product(w, in, begin, end, y);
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
    k.bytesOfOne = true;
    k.bytesPosition = bytes::position;
    return k;
}

} // namespace veltrin::platform::lm::vector
