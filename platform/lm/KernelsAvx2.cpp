// The AVX2 build of the kernels (with FMA and F16C); compiled with those
// instruction sets, and called only when the processor has them.
#include "platform/lm/Avx2Math.hpp"
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

namespace veltrin::platform::lm::vector {

namespace {

// Products of many positions (from `many::from`), as the AVX-512 build runs
// them with 16 rows to a panel in place of 32: a panel of 16 rows is
// unpacked once into fp32 weights, 1,024 of each row's values at a time, the
// 16 rows of a value side by side; then tiles of up to 6 positions take the
// panel value by value, each value of an input broadcast to 16 rows (two
// vectors of 8 sums for each position, 12 in registers, no sums across
// lanes). The panel and a tile's inputs stay in the first- and second-level
// caches, and a word is unpacked once for every block of up to 384
// positions, where the tiles of few positions unpack it once for each four.
//
// The panel holds each weight whole, q x scale + bias rounded once, so the
// groups' sums of the inputs go unused: a row's sum runs in one chain per
// position, and the weights centred on zero keep its partial sums (and their
// rounding) small, where q x scale and the biases apart each run to several
// times the result and cancel at the end (a tiny decoder's logits came out
// twice as far from their values in double that way).
namespace many {

constexpr std::int64_t from = 8;
constexpr std::int64_t segment = 1024; // values of each row a panel holds
constexpr int maxTile = 6;
constexpr int panelRows = 16;

// The first `left` lanes (none for left <= 0), as a mask of whole lanes.
__m256i mask(std::int64_t left)
{
    const auto n = int(left < 0 ? 0 : left > 8 ? 8 : left);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Lane i: the offset of row i's scales (or biases) from row 0's.
__m256i rowsApart(const PackedRows& w)
{
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(w.groupStride)));
}

// Eight rows of eight words transposed in place: word j of row i to word i
// of row j.
[[gnu::always_inline]] inline void transpose8(__m256 r[8])
{
    __m256 t[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    __m256 s[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        s[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        s[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xee);
        s[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        s[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xee);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(s[i], s[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(s[i], s[i + 4], 0x31);
    }
}

// Row i's scale (or bias) of group g, for the rows r0 ... r0 + 7 (those from
// `count` on zero).
[[gnu::always_inline]] inline __m256 gathered(
    const float* from, const PackedRows& w, std::int64_t r0, __m256i present, __m256i apart, std::int64_t g)
{
    return _mm256_mask_i32gather_ps(
        _mm256_setzero_ps(), from + r0 * w.groupStride + g, apart, _mm256_castsi256_ps(present), 4);
}

// The weights of rows r0 ... r0 + 7 (those from `count` on zero) for chunks
// [c0, c1), as q x scale + bias, value i of the chunks (in the order of the
// prepared inputs' values) at to[i * 16]: 8 rows of 16.
template <int Bits>
void unpack(const PackedRows& w, std::int64_t r0, std::int64_t count, std::int64_t c0, std::int64_t c1, float* to)
{
    constexpr int perWord = 32 / Bits;
    const auto valueBits = V256::splat((1u << Bits) - 1);
    const __m256i present = mask(count);
    const __m256i apart = rowsApart(w);
    for (std::int64_t c = c0; c < c1; ++c) {
        const std::int64_t left = w.wordsPerRow - c * 8;
        const __m256i words = mask(left);
        __m256 r[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t* row = w.words + (r0 + i) * w.wordsPerRow + c * 8;
            r[i] = i < count ? _mm256_castsi256_ps(_mm256_maskload_epi32(reinterpret_cast<const int*>(row), words))
                             : _mm256_setzero_ps();
            // The same words of the next panel are asked for now: a panel's
            // rows are read a part at a time, which the processor's own
            // prefetching does not follow (a prefetch past the mapping is
            // harmless).
            _mm_prefetch(reinterpret_cast<const char*>(row + panelRows * w.wordsPerRow), _MM_HINT_T0);
        }
        // Word l of the chunk for the 8 rows, one row a lane.
        transpose8(r);
        float* out = to + (c - c0) * 8 * perWord * panelRows;
        std::int32_t group = -1;
        __m256 scale = _mm256_setzero_ps();
        __m256 bias = _mm256_setzero_ps();
        for (int l = 0; l < 8; ++l) {
            const std::int32_t g = w.chunkGroups[c] + w.laneGroups[c * 8 + l];
            if (g != group) {
                group = g;
                scale = gathered(w.scales, w, r0, present, apart, g);
                bias = gathered(w.biases, w, r0, present, apart, g);
            }
            const __m256i word = _mm256_castps_si256(r[l]);
#pragma GCC unroll 8
            for (int j = 0; j < perWord; ++j)
                _mm256_store_ps(out + (j * 8 + l) * panelRows,
                    _mm256_fmadd_ps(V256::template values<Bits>(word, j * Bits, valueBits), scale, bias));
        }
    }
}

// What the tiles multiply: `length` values of 16 rows, against values
// [offset, offset + length) of each position's inputs.
struct Segment {
    const float* panel;
    std::int64_t length;
    const PreparedInput* in;
    std::int64_t offset;
    bool first; // of the panel: its sums start from zero, not from y
};

// Positions p0 ... p0 + P - 1 (a tile of the inputs) against the panel's rows
// r0 ... r0 + 15 (those from `count` on neither read nor written in y).
template <int P>
[[gnu::always_inline]] inline void tile(
    const Segment& s, std::int64_t p0, std::int64_t r0, std::int64_t count, float* y, std::int64_t yStride)
{
    const __m256i low = mask(count);
    const __m256i high = mask(count - 8);
    __m256 sums[P][2];
#pragma GCC unroll 6
    for (int p = 0; p < P; ++p) {
        float* at = y + (p0 + p) * yStride + r0;
        sums[p][0] = s.first ? _mm256_setzero_ps() : _mm256_maskload_ps(at, low);
        sums[p][1] = s.first ? _mm256_setzero_ps() : _mm256_maskload_ps(at + 8, high);
    }
    const float* x = s.in->values.data() + p0 * s.in->stride + s.offset * P;
    for (std::int64_t k = 0; k < s.length; ++k) {
        const __m256 a = _mm256_load_ps(s.panel + k * panelRows);
        const __m256 b = _mm256_load_ps(s.panel + k * panelRows + 8);
#pragma GCC unroll 6
        for (int p = 0; p < P; ++p) {
            const __m256 value = _mm256_broadcast_ss(x + k * P + p);
            sums[p][0] = _mm256_fmadd_ps(a, value, sums[p][0]);
            sums[p][1] = _mm256_fmadd_ps(b, value, sums[p][1]);
        }
    }
#pragma GCC unroll 6
    for (int p = 0; p < P; ++p) {
        float* at = y + (p0 + p) * yStride + r0;
        _mm256_maskstore_ps(at, low, sums[p][0]);
        _mm256_maskstore_ps(at + 8, high, sums[p][1]);
    }
}

// The same for any count of positions from 1 to maxTile.
template <int P = maxTile>
void tileOf(
    int n, const Segment& s, std::int64_t p0, std::int64_t r0, std::int64_t count, float* y, std::int64_t yStride)
{
    if constexpr (P > 1) {
        if (n < P) {
            tileOf<P - 1>(n, s, p0, r0, count, y, yStride);
            return;
        }
    }
    tile<P>(s, p0, r0, count, y, yStride);
}

// The tiles of positions [first, last) (whole tiles) against the panel.
void positions(const Segment& s, std::int64_t first, std::int64_t last, std::int64_t r0, std::int64_t count, float* y,
    std::int64_t yStride)
{
    for (std::int64_t p = first; p < last;) {
        const PositionTile t = positionTile(s.in->positions, maxTile, p);
        tileOf(int(t.count), s, p, r0, count, y, yStride);
        p += t.count;
    }
}

// The tiles of positions a block holds: the inputs of a block for one
// segment meet every panel of the rows before the next segment's, so a row
// longer than a segment sweeps no more than that through the caches a panel.
constexpr std::int64_t tilesABlock = 64;

template <int Bits>
void product(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    constexpr int perWord = 32 / Bits;
    constexpr std::int64_t segmentChunks = segment / (8 * perWord);
    const std::int64_t chunks = (w.wordsPerRow + 7) / 8;
    alignas(64) float panel[segment * panelRows];
    const std::int64_t tiles = positionTiles(in.positions, maxTile);
    for (std::int64_t t0 = 0; t0 < tiles; t0 += tilesABlock) {
        const std::int64_t first = positionTileAt(in.positions, maxTile, t0).first;
        const PositionTile lastTile = positionTileAt(in.positions, maxTile, smaller(tiles, t0 + tilesABlock) - 1);
        const std::int64_t last = lastTile.first + lastTile.count;
        for (std::int64_t c0 = 0; c0 < chunks; c0 += segmentChunks) {
            const std::int64_t c1 = smaller(chunks, c0 + segmentChunks);
            for (std::int64_t r0 = begin; r0 < end; r0 += panelRows) {
                const std::int64_t count = smaller(panelRows, end - r0);
                unpack<Bits>(w, r0, count, c0, c1, panel);
                unpack<Bits>(w, r0 + 8, count - 8, c0, c1, panel + 8);
                const Segment s { panel, (c1 - c0) * 8 * perWord, &in, c0 * 8 * perWord, c0 == 0 };
                positions(s, first, last, r0, count, y, yStride);
            }
        }
    }
}

void packed(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    if (!in.broadcast)
        packedAny<V256>(w, in, begin, end, y, yStride);
    else if (w.bits == 4)
        product<4>(w, in, begin, end, y, yStride);
    else
        product<8>(w, in, begin, end, y, yStride);
}

} // namespace many

// Attention (Kernels::attend) of `lanesFrom` queries or more with the
// queries side by side in lanes, as a matrix product: scores, weights and
// results are held [position or value of the head][query], so no sums go
// across lanes and the softmax runs down the queries' lanes. Each key and
// value is converted once for all of them, 64 at a time into fp32, and each
// of its values broadcast against the queries' vectors, 12 sums in
// registers (12 / V keys, or values of the head, by V vectors of 8 queries;
// with the V vectors and the broadcast value, 15 of the 16 registers).
// Results are divided by the weights' sums once, at the end. A pass of 16
// queries runs at 2.7 times the rate of attendPlain on one processor, of 8
// at twice it. Fewer queries run one at a time (attendPlain): 4 in lanes
// run no faster, and 5 to 7 would need more room for their weights than
// `scores` gives. Every loop over a constant number of sums is unrolled, so
// GCC keeps the sums in registers rather than storing them at every step.
namespace attention {

constexpr std::int64_t lanesFrom = 8;
// As fast either way (with 4 of the 8 lanes of each vector empty).
constexpr std::int64_t plainUpTo = 4;

// Heads up to this wide take the queries in lanes.
constexpr std::int64_t mostInLanes = 256;

// Keys or values of a span converted to fp32 this many at a time, each
// padded to whole vectors with zeros.
constexpr std::int64_t convertedBlock = 64;

// How far ahead of the keys or values it converts attention asks for them.
constexpr std::int64_t positionsAhead = 16;

// e^x to within a few units in the last place; 0 below -87 (where e^x
// would be under the smallest normal float), no number for no number.
__m256 exp(__m256 x)
{
    const __m256 lowest = _mm256_set1_ps(-87.0f);
    const __m256 far = _mm256_cmp_ps(x, lowest, _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_set1_ps(88.0f), _mm256_max_ps(lowest, x));
    const __m256 n = _mm256_round_ps(
        _mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693145751953125f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(1.428606765330187045e-06f), r);
    // Taylor's terms to r^7 / 7!: |r| <= ln 2 / 2 leaves under 1e-8.
    static constexpr float terms[] = { 1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f };
    __m256 p = _mm256_set1_ps(1.0f / 5040);
    for (const float term : terms)
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(term));
    // 2^n, n in [-126, 127]: a normal float's exponent.
    const __m256i power = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_andnot_ps(far, _mm256_mul_ps(p, _mm256_castsi256_ps(power)));
}

// Asks for the `count` half-precision values from p, a cache line at a time
// (a prefetch past the cache's room is harmless).
[[gnu::always_inline]] inline void ask(const std::uint16_t* p, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; i += 32)
        _mm_prefetch(reinterpret_cast<const char*>(p + i), _MM_HINT_T0);
}

// Positions [0, count) of `from` (`dim` halves each) into `to`, `stride`
// floats apart, zero up to `stride`; rows [count, rows) zero. The positions
// after them are asked for ahead.
void convert(
    const std::uint16_t* from, std::int64_t count, std::int64_t rows, std::int64_t dim, float* to, std::int64_t stride)
{
    const std::int64_t whole = dim & ~std::int64_t(7);
    for (std::int64_t k = 0; k < rows; ++k) {
        float* row = to + k * stride;
        if (k >= count) {
            for (std::int64_t d = 0; d < stride; d += 8)
                _mm256_store_ps(row + d, _mm256_setzero_ps());
            continue;
        }
        const std::uint16_t* position = from + k * dim;
        ask(position + positionsAhead * dim, dim);
        for (std::int64_t d = 0; d < whole; d += 8)
            _mm256_store_ps(row + d, V256::halves(position + d));
        if (whole < dim) {
            alignas(16) std::uint16_t tail[8] = {};
            for (std::int64_t d = whole; d < dim; ++d)
                tail[d - whole] = position[d];
            _mm256_store_ps(row + whole, V256::halves(tail));
        }
    }
}

// sums[a][v] += b[a x across + i x down] x lanes[i x 8 V + 8 v] for i in
// [0, n): each of K values of b a step broadcast against V vectors of lanes
// (`lanes` on 32 bytes when Aligned).
template <int K, int V, bool Aligned>
[[gnu::always_inline]] inline void addBroadcast(
    __m256 (&sums)[K][V], const float* lanes, const float* b, std::int64_t across, std::int64_t down, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        __m256 vector[V];
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            vector[v]
                = Aligned ? _mm256_load_ps(lanes + i * 8 * V + 8 * v) : _mm256_loadu_ps(lanes + i * 8 * V + 8 * v);
#pragma GCC unroll 16
        for (int a = 0; a < K; ++a) {
            const __m256 value = _mm256_broadcast_ss(b + a * across + i * down);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
                sums[a][v] = _mm256_fmadd_ps(value, vector[v], sums[a][v]);
        }
    }
}

// Attention of up to 8 V queries [q0, q0 + n), their weights in `weights`
// (room for 8 V x the most positions any of them sees).
template <int V>
void attendInLanes(const float* queries, const QueryRows& row, std::int64_t q0, int n, const std::int64_t* seen,
    const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* weights, float* out)
{
    constexpr int L = 8 * V; // queries in lanes
    constexpr int K = 12 / V; // keys, or values of the head, to a step
    const std::int64_t stride = (dim + 7) & ~std::int64_t(7);
    // The keys of a block are rounded up to whole steps of K, and the steps
    // of K values of the head pass the last by up to K - 1 (reading into the
    // zero row after a block's values): room for them, their sums never used.
    alignas(32) float across[mostInLanes * L]; // [value of the head][query]
    alignas(32) float results[(mostInLanes + K) * L];
    alignas(32) float converted[(convertedBlock + K) * mostInLanes];
    alignas(32) std::int32_t seenLanes[L];
    std::int64_t most = 0;
    for (int i = 0; i < L; ++i) {
        seenLanes[i] = i < n ? std::int32_t(seen[q0 + i]) : 0;
        most = seenLanes[i] > most ? seenLanes[i] : most;
    }
    for (std::int64_t i = 0; i < stride * L; i += 8)
        _mm256_store_ps(across + i, _mm256_setzero_ps());
    for (int i = 0; i < n; ++i) {
        const float* query = queries + row(q0 + i);
        for (std::int64_t d = 0; d < dim; ++d)
            across[d * L + i] = query[d];
    }
    const __m256 factor = _mm256_set1_ps(scale);

    // Scores.
    std::int64_t column = 0;
    for (int s = 0; s < spanCount && column < most; ++s) {
        const std::int64_t here = smaller(spans[s].count, most - column);
        for (std::int64_t jb = 0; jb < here; jb += convertedBlock) {
            const std::int64_t count = smaller(convertedBlock, here - jb);
            const std::int64_t rows = (count + K - 1) / K * K;
            convert(spans[s].keys + jb * dim, count, rows, dim, converted, stride);
            for (std::int64_t k0 = 0; k0 < count; k0 += K) {
                __m256 sums[K][V];
#pragma GCC unroll 16
                for (auto& key : sums) {
#pragma GCC unroll 4
                    for (auto& sum : key)
                        sum = _mm256_setzero_ps();
                }
                addBroadcast<K, V, true>(sums, across, converted + k0 * stride, stride, 1, dim);
                const std::int64_t keys = smaller(K, count - k0);
                float* to = weights + (column + jb + k0) * L;
                // A constant count of stores, so the sums stay in registers.
#pragma GCC unroll 16
                for (int k = 0; k < K; ++k) {
                    if (k < keys) {
#pragma GCC unroll 4
                        for (int v = 0; v < V; ++v)
                            _mm256_storeu_ps(to + k * L + 8 * v, _mm256_mul_ps(sums[k][v], factor));
                    }
                }
            }
        }
        column += here;
    }

    // Softmax down each query's lane over the positions it sees.
    __m256i sees[V];
    __m256 top[V];
    __m256 total[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        sees[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(seenLanes + 8 * v));
        top[v] = _mm256_set1_ps(-__builtin_inff());
        total[v] = _mm256_setzero_ps();
    }
    for (std::int64_t j = 0; j < most; ++j) {
        const __m256i at = _mm256_set1_epi32(std::int32_t(j));
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m256 in = _mm256_castsi256_ps(_mm256_cmpgt_epi32(sees[v], at));
            top[v] = _mm256_blendv_ps(top[v], _mm256_max_ps(top[v], _mm256_loadu_ps(weights + j * L + 8 * v)), in);
        }
    }
    for (std::int64_t j = 0; j < most; ++j) {
        const __m256i at = _mm256_set1_epi32(std::int32_t(j));
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            float* w = weights + j * L + 8 * v;
            const __m256 in = _mm256_castsi256_ps(_mm256_cmpgt_epi32(sees[v], at));
            const __m256 e = _mm256_and_ps(in, exp(_mm256_sub_ps(_mm256_loadu_ps(w), top[v])));
            _mm256_storeu_ps(w, e);
            total[v] = _mm256_add_ps(total[v], e);
        }
    }

    // Values.
    for (std::int64_t i = 0; i < (dim + K) * L; i += 8)
        _mm256_store_ps(results + i, _mm256_setzero_ps());
    column = 0;
    for (int s = 0; s < spanCount && column < most; ++s) {
        const std::int64_t here = smaller(spans[s].count, most - column);
        for (std::int64_t jb = 0; jb < here; jb += convertedBlock) {
            const std::int64_t count = smaller(convertedBlock, here - jb);
            convert(spans[s].values + jb * dim, count, count + 1, dim, converted, stride);
            const float* w = weights + (column + jb) * L;
            for (std::int64_t d0 = 0; d0 < dim; d0 += K) {
                __m256 sums[K][V];
                float* to = results + d0 * L;
#pragma GCC unroll 16
                for (int d = 0; d < K; ++d) {
#pragma GCC unroll 4
                    for (int v = 0; v < V; ++v)
                        sums[d][v] = _mm256_load_ps(to + d * L + 8 * v);
                }
                addBroadcast<K, V, false>(sums, w, converted + d0, 1, stride, count);
#pragma GCC unroll 16
                for (int d = 0; d < K; ++d) {
#pragma GCC unroll 4
                    for (int v = 0; v < V; ++v)
                        _mm256_store_ps(to + d * L + 8 * v, sums[d][v]);
                }
            }
        }
        column += here;
    }
    alignas(32) float inverse[L];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        _mm256_store_ps(inverse + 8 * v, _mm256_div_ps(_mm256_set1_ps(1.0f), total[v]));
    for (int i = 0; i < n; ++i) {
        float* result = out + row(q0 + i);
        for (std::int64_t d = 0; d < dim; ++d)
            result[d] = results[d * L + i] * inverse[i];
    }
}

void attend(const float* queries, std::int64_t count, std::int64_t group, std::int64_t queryStride,
    const std::int64_t* seen, const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* scores,
    float* out, float* logSums)
{
    constexpr auto plain = attendPlain<dot<V256, std::uint16_t>, addHalf<V256>>;
    // Log-sums are asked for by a pass of one position, of a few queries,
    // which never goes in lanes.
    if (count < lanesFrom || dim > mostInLanes || logSums) {
        plain(queries, count, group, queryStride, seen, spans, spanCount, dim, scale, scores, out, logSums);
        return;
    }
    // In lanes, 16 at a time while 16 or more are left, then 8 at a time;
    // a last few (plainUpTo or fewer) one at a time. The weights of one
    // call at a time go in `scores`, room for `count` x the most positions
    // any query sees: as many lanes as queries or fewer.
    const QueryRows row { group, queryStride, dim };
    for (std::int64_t i = 0; i < count;) {
        const std::int64_t left = count - i;
        if (left >= 16) {
            attendInLanes<2>(queries, row, i, 16, seen, spans, spanCount, dim, scale, scores, out);
            i += 16;
        } else if (left > plainUpTo) {
            const int n = int(smaller(8, left));
            attendInLanes<1>(queries, row, i, n, seen, spans, spanCount, dim, scale, scores, out);
            i += n;
        } else {
            plain(queries + row(i), 1, 1, dim, seen + i, spans, spanCount, dim, scale, scores, out + row(i), nullptr);
            ++i;
        }
    }
}

} // namespace attention

} // namespace

Kernels avx2()
{
    Kernels k = table<V256>(Isa::avx2);
    k.attend = attention::attend;
    k.packed = many::packed;
    k.broadcastFrom = many::from;
    k.broadcastTile = many::maxTile;
    return k;
}

} // namespace veltrin::platform::lm::vector
