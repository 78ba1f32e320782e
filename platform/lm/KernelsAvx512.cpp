// The AVX-512 build of the kernels; compiled with -mavx512f and friends, and
// called only when the processor has them.
#include "platform/lm/Avx512Math.hpp"
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

#include <vector>

namespace veltrin::platform::lm::vector {

namespace {

// Attention (Kernels::attend) in whole vectors: eight queries or more with
// the queries side by side in lanes (attendInLanes), as a matrix product;
// fewer with their scores as 16 dot products at a time summed across lanes
// together, a vector exponential, and values added for two queries at a time
// (eight for heads too wide for the lanes), each value read once for all of
// them. The loops over a constant number of
// sums are unrolled before GCC places the sums, which otherwise keeps them
// in memory: one store for every multiply-add.
namespace attention {

// The first `left` lanes (none for left <= 0).
__mmask16 mask(std::int64_t left)
{
    return left >= 16 ? __mmask16(0xffff) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
}

__m512 halves(const std::uint16_t* p, __mmask16 m)
{
    return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(m, p));
}

// Lane i of the result is the sum of the lanes of one of v[0 ... 15]; which
// one is `sumLane`'s inverse (below).
[[gnu::always_inline]] inline __m512 sums16(const __m512* v)
{
    __m512 a[8];
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        a[i] = _mm512_add_ps(
            _mm512_shuffle_f32x4(v[2 * i], v[2 * i + 1], 0x44), _mm512_shuffle_f32x4(v[2 * i], v[2 * i + 1], 0xee));
    __m512 b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = _mm512_add_ps(
            _mm512_shuffle_f32x4(a[2 * i], a[2 * i + 1], 0x88), _mm512_shuffle_f32x4(a[2 * i], a[2 * i + 1], 0xdd));
    __m512 c[2];
    for (int i = 0; i < 2; ++i)
        c[i] = _mm512_add_ps(_mm512_unpacklo_ps(b[2 * i], b[2 * i + 1]), _mm512_unpackhi_ps(b[2 * i], b[2 * i + 1]));
    return _mm512_add_ps(_mm512_unpacklo_ps(c[0], c[1]), _mm512_unpackhi_ps(c[0], c[1]));
}

// The lane of sums16's result that holds the sum of v[i]; made on first use,
// never before the processor is known to run this build.
struct SumLanes {
    int of[16];
    SumLanes()
    {
        __m512 v[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            v[i] = _mm512_set1_ps(float(i));
        alignas(64) float lanes[16];
        _mm512_store_ps(lanes, sums16(v));
        for (int lane = 0; lane < 16; ++lane)
            of[int(lanes[lane]) / 16] = lane;
    }
};
const SumLanes& sumLanes()
{
    static const SumLanes lanes;
    return lanes;
}

// How far ahead of the keys or values it reads attention asks for them: a
// pass of few positions streams the cache from memory, and with so little
// work a position the processor's own prefetching falls behind.
constexpr std::int64_t positionsAhead = 16;

// Asks for the `count` half-precision values from p, a cache line at a time
// (a prefetch past the cache's room is harmless).
[[gnu::always_inline]] inline void ask(const std::uint16_t* p, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; i += 32)
        _mm_prefetch(reinterpret_cast<const char*>(p + i), _MM_HINT_T0);
}

// Scores of queries [q0, q0 + Q) against keys [j0, j0 + 16 / Q) of `keys`
// (a span's), into rows of `scores` `stride` apart at column `column`.
template <int Q>
void scores16(const float* queries, const QueryRows& row, std::int64_t q0, const std::uint16_t* keys, std::int64_t j0,
    std::int64_t dim, float scale, float* scores, std::int64_t stride, std::int64_t column)
{
    constexpr int K = 16 / Q;
    ask(keys + (j0 + positionsAhead) * dim, K * dim);
    __m512 sums[16];
#pragma GCC unroll 16
    for (auto& sum : sums)
        sum = _mm512_setzero_ps();
    for (std::int64_t d = 0; d < dim; d += 16) {
        const __mmask16 m = mask(dim - d);
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            const __m512 key = halves(keys + (j0 + k) * dim + d, m);
#pragma GCC unroll 16
            for (int q = 0; q < Q; ++q)
                sums[k * Q + q]
                    = _mm512_fmadd_ps(key, _mm512_maskz_loadu_ps(m, queries + row(q0 + q) + d), sums[k * Q + q]);
        }
    }
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, _mm512_mul_ps(sums16(sums), _mm512_set1_ps(scale)));
    const int* of = sumLanes().of;
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
#pragma GCC unroll 16
        for (int q = 0; q < Q; ++q)
            scores[(q0 + q) * stride + column + k] = lanes[of[k * Q + q]];
    }
}

// One query against one key, for what the blocks above leave.
float score(const float* query, const std::uint16_t* key, std::int64_t dim, float scale)
{
    __m512 sum = _mm512_setzero_ps();
    for (std::int64_t d = 0; d < dim; d += 16) {
        const __mmask16 m = mask(dim - d);
        sum = _mm512_fmadd_ps(halves(key + d, m), _mm512_maskz_loadu_ps(m, query + d), sum);
    }
    return _mm512_reduce_add_ps(sum) * scale;
}

// Scores of queries [q0, q0 + Q) against the first `keys` positions.
template <int Q>
void scoresOf(const float* queries, const QueryRows& row, std::int64_t q0, std::int64_t keys, const HeadSpan* spans,
    int spanCount, std::int64_t dim, float scale, float* scores, std::int64_t stride)
{
    constexpr int K = 16 / Q;
    std::int64_t column = 0;
    for (int s = 0; s < spanCount && column < keys; ++s) {
        const std::int64_t here = smaller(spans[s].count, keys - column);
        std::int64_t j = 0;
        for (; j + K <= here; j += K)
            scores16<Q>(queries, row, q0, spans[s].keys, j, dim, scale, scores, stride, column + j);
        for (; j < here; ++j) {
#pragma GCC unroll 16
            for (int q = 0; q < Q; ++q)
                scores[(q0 + q) * stride + column + j]
                    = score(queries + row(q0 + q), spans[s].keys + j * dim, dim, scale);
        }
        column += here;
    }
}

// Heads up to this wide take the queries in lanes (below).
constexpr std::int64_t mostInLanes = 256;

// Keys or values of a span converted to fp32 this many at a time, each
// padded to whole vectors with zeros.
constexpr std::int64_t convertedBlock = 64;

// Positions [0, count) of `from` (`dim` halves each) into `to`, `stride`
// floats apart, zero up to `stride`; rows [count, rows) zero. The positions
// after them are asked for ahead.
void convert(
    const std::uint16_t* from, std::int64_t count, std::int64_t rows, std::int64_t dim, float* to, std::int64_t stride)
{
    for (std::int64_t k = 0; k < rows; ++k) {
        ask(from + (k + positionsAhead) * dim, dim);
        for (std::int64_t d = 0; d < stride; d += 16)
            _mm512_store_ps(
                to + k * stride + d, k < count ? halves(from + k * dim + d, mask(dim - d)) : _mm512_setzero_ps());
    }
}

// sums[a][v] += b[a x across + i x down] x lanes[i x 16 V + 16 v] for i in
// [0, n): each of K values of b a step broadcast against V vectors of lanes.
template <int K, int V>
[[gnu::always_inline]] inline void addBroadcast(
    __m512 (&sums)[K][V], const float* lanes, const float* b, std::int64_t across, std::int64_t down, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        __m512 vector[V];
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            vector[v] = _mm512_load_ps(lanes + i * 16 * V + 16 * v);
#pragma GCC unroll 16
        for (int a = 0; a < K; ++a) {
            const __m512 value = _mm512_set1_ps(b[a * across + i * down]);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
                sums[a][v] = _mm512_fmadd_ps(value, vector[v], sums[a][v]);
        }
    }
}

// Attention of up to 16 V queries [q0, q0 + n), the queries side by side in
// lanes, as a matrix product runs: scores, weights and results are held
// [position or value of the head][query], so no sums go across lanes and the
// softmax runs across the queries' lanes. Each key and value is converted
// once for all of them, 64 at a time into fp32, and each of its values
// broadcast against the queries' vectors, 16 sums in registers (16 / V keys,
// or values of the head, by V vectors). Results are divided by the weights'
// sums once, at the end.
template <int V>
void attendInLanes(const float* queries, const QueryRows& row, std::int64_t q0, int n, const std::int64_t* seen,
    const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* out)
{
    constexpr int L = 16 * V; // queries in lanes
    constexpr int K = 16 / V; // keys, or values of the head, to a step
    const std::int64_t stride = (dim + 15) & ~std::int64_t(15);
    // Steps of K keys, or values of the head, can pass the last by K - 1
    // (K = 5 for 48 queries): room for them, their sums never used.
    alignas(64) float across[mostInLanes * L]; // [value of the head][query]
    alignas(64) float results[(mostInLanes + 16) * L];
    alignas(64) float converted[(convertedBlock + 16) * mostInLanes];
    alignas(64) std::int32_t seenLanes[L];
    std::int64_t most = 0;
    for (int i = 0; i < L; ++i) {
        seenLanes[i] = i < n ? std::int32_t(seen[q0 + i]) : 0;
        most = seenLanes[i] > most ? seenLanes[i] : most;
    }
    for (std::int64_t i = 0; i < stride * L; i += 16)
        _mm512_store_ps(across + i, _mm512_setzero_ps());
    for (int i = 0; i < n; ++i) {
        const float* query = queries + row(q0 + i);
        for (std::int64_t d = 0; d < dim; ++d)
            across[d * L + i] = query[d];
    }
    // [position][query], on a cache line's boundary.
    thread_local std::vector<float> weightRows;
    weightRows.resize(std::size_t(most * L + 16));
    float* weights = weightRows.data() + (16 - (reinterpret_cast<std::uintptr_t>(weightRows.data()) / 4) % 16) % 16;
    const __m512 factor = _mm512_set1_ps(scale);

    // Scores.
    std::int64_t column = 0;
    for (int s = 0; s < spanCount && column < most; ++s) {
        const std::int64_t here = smaller(spans[s].count, most - column);
        for (std::int64_t jb = 0; jb < here; jb += convertedBlock) {
            const std::int64_t count = smaller(convertedBlock, here - jb);
            const std::int64_t rows = (count + K - 1) / K * K;
            convert(spans[s].keys + jb * dim, count, rows, dim, converted, stride);
            for (std::int64_t k0 = 0; k0 < count; k0 += K) {
                __m512 sums[K][V];
#pragma GCC unroll 16
                for (auto& key : sums) {
#pragma GCC unroll 4
                    for (auto& sum : key)
                        sum = _mm512_setzero_ps();
                }
                addBroadcast(sums, across, converted + k0 * stride, stride, 1, dim);
                const std::int64_t keys = smaller(K, count - k0);
                float* to = weights + (column + jb + k0) * L;
                for (std::int64_t k = 0; k < keys; ++k) {
#pragma GCC unroll 4
                    for (int v = 0; v < V; ++v)
                        _mm512_store_ps(to + k * L + 16 * v, _mm512_mul_ps(sums[k][v], factor));
                }
            }
        }
        column += here;
    }

    // Softmax down each query's lane over the positions it sees.
    __m512i sees[V];
    __m512 top[V];
    __m512 total[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        sees[v] = _mm512_load_si512(seenLanes + 16 * v);
        top[v] = _mm512_set1_ps(-__builtin_inff());
        total[v] = _mm512_setzero_ps();
    }
    for (std::int64_t j = 0; j < most; ++j) {
        const __m512i at = _mm512_set1_epi32(std::int32_t(j));
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            top[v] = _mm512_mask_max_ps(
                top[v], _mm512_cmpgt_epi32_mask(sees[v], at), top[v], _mm512_load_ps(weights + j * L + 16 * v));
    }
    for (std::int64_t j = 0; j < most; ++j) {
        const __m512i at = _mm512_set1_epi32(std::int32_t(j));
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            float* w = weights + j * L + 16 * v;
            const __m512 e = _mm512_maskz_mov_ps(
                _mm512_cmpgt_epi32_mask(sees[v], at), exp(_mm512_sub_ps(_mm512_load_ps(w), top[v])));
            _mm512_store_ps(w, e);
            total[v] = _mm512_add_ps(total[v], e);
        }
    }

    // Values.
    for (std::int64_t i = 0; i < stride * L; i += 16)
        _mm512_store_ps(results + i, _mm512_setzero_ps());
    column = 0;
    for (int s = 0; s < spanCount && column < most; ++s) {
        const std::int64_t here = smaller(spans[s].count, most - column);
        for (std::int64_t jb = 0; jb < here; jb += convertedBlock) {
            const std::int64_t count = smaller(convertedBlock, here - jb);
            convert(spans[s].values + jb * dim, count, count, dim, converted, stride);
            const float* w = weights + (column + jb) * L;
            for (std::int64_t d0 = 0; d0 < stride; d0 += K) {
                __m512 sums[K][V];
                float* to = results + d0 * L;
#pragma GCC unroll 16
                for (int d = 0; d < K; ++d) {
#pragma GCC unroll 4
                    for (int v = 0; v < V; ++v)
                        sums[d][v] = _mm512_load_ps(to + d * L + 16 * v);
                }
                addBroadcast(sums, w, converted + d0, 1, stride, count);
#pragma GCC unroll 16
                for (int d = 0; d < K; ++d) {
#pragma GCC unroll 4
                    for (int v = 0; v < V; ++v)
                        _mm512_store_ps(to + d * L + 16 * v, sums[d][v]);
                }
            }
        }
        column += here;
    }
    alignas(64) float inverse[L];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        _mm512_store_ps(inverse + 16 * v, _mm512_div_ps(_mm512_set1_ps(1.0f), total[v]));
    for (int i = 0; i < n; ++i) {
        float* result = out + row(q0 + i);
        for (std::int64_t d = 0; d < dim; ++d)
            result[d] = results[d * L + i] * inverse[i];
    }
}

// A row of scores into weights: softmax over the first `seen`, zero after up
// to `length`. Returns the log of the sum of e^score.
float softmax(float* row, std::int64_t seen, std::int64_t length)
{
    __m512 top = _mm512_set1_ps(row[0]);
    for (std::int64_t j = 0; j < seen; j += 16)
        top = _mm512_mask_max_ps(top, mask(seen - j), top, _mm512_maskz_loadu_ps(mask(seen - j), row + j));
    const __m512 most = _mm512_set1_ps(_mm512_reduce_max_ps(top));
    __m512 sum = _mm512_setzero_ps();
    for (std::int64_t j = 0; j < seen; j += 16) {
        const __mmask16 m = mask(seen - j);
        const __m512 e = _mm512_maskz_mov_ps(m, exp(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, row + j), most)));
        _mm512_mask_storeu_ps(row + j, m, e);
        sum = _mm512_add_ps(sum, e);
    }
    const __m512 total = _mm512_set1_ps(_mm512_reduce_add_ps(sum));
    for (std::int64_t j = 0; j < seen; j += 16) {
        const __mmask16 m = mask(seen - j);
        _mm512_mask_storeu_ps(row + j, m, _mm512_div_ps(_mm512_maskz_loadu_ps(m, row + j), total));
    }
    for (std::int64_t j = seen; j < length; ++j)
        row[j] = 0;
    return _mm512_cvtss_f32(most) + __builtin_logf(_mm512_cvtss_f32(total));
}

// out rows a and b (b may be a) += weights x values, over `length` positions
// and C vectors of the head from `d`.
template <int C>
void addValues(const float* wa, const float* wb, std::int64_t length, const HeadSpan* spans, int spanCount,
    std::int64_t dim, std::int64_t d, float* outA, float* outB)
{
    __m512 a[C];
    __m512 b[C];
    __mmask16 m[C];
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) {
        a[c] = _mm512_setzero_ps();
        b[c] = _mm512_setzero_ps();
        m[c] = mask(dim - d - 16 * c);
    }
    std::int64_t column = 0;
    for (int s = 0; s < spanCount && column < length; ++s) {
        const std::int64_t here = smaller(spans[s].count, length - column);
        for (std::int64_t j = 0; j < here; ++j) {
            const std::uint16_t* value = spans[s].values + j * dim + d;
            ask(value + positionsAhead * dim, 16 * C);
            const __m512 weightA = _mm512_set1_ps(wa[column + j]);
            const __m512 weightB = _mm512_set1_ps(wb[column + j]);
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c) {
                const __m512 v = halves(value + 16 * c, m[c]);
                a[c] = _mm512_fmadd_ps(weightA, v, a[c]);
                b[c] = _mm512_fmadd_ps(weightB, v, b[c]);
            }
        }
        column += here;
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) {
        _mm512_mask_storeu_ps(outA + d + 16 * c, m[c], a[c]);
        if (outB != outA)
            _mm512_mask_storeu_ps(outB + d + 16 * c, m[c], b[c]);
    }
}

// Results [i, i + 8) of `out` (placed by `row`), values [d, d + 32) of the head, +=
// weights (rows `stride` apart) x values, over `length` positions.
void addValuesOf8(const float* weights, std::int64_t stride, std::int64_t length, const HeadSpan* spans, int spanCount,
    std::int64_t dim, std::int64_t d, float* out, const QueryRows& row, std::int64_t i)
{
    __m512 sums[8][2];
#pragma GCC unroll 16
    for (auto& row : sums) {
        row[0] = _mm512_setzero_ps();
        row[1] = _mm512_setzero_ps();
    }
    const __mmask16 first = mask(dim - d);
    const __mmask16 second = mask(dim - d - 16);
    std::int64_t column = 0;
    for (int s = 0; s < spanCount && column < length; ++s) {
        const std::int64_t here = smaller(spans[s].count, length - column);
        for (std::int64_t j = 0; j < here; ++j) {
            const std::uint16_t* value = spans[s].values + j * dim + d;
            ask(value + positionsAhead * dim, 32);
            const __m512 low = halves(value, first);
            const __m512 high = halves(value + 16, second);
            const float* w = weights + column + j;
#pragma GCC unroll 16
            for (int q = 0; q < 8; ++q) {
                const __m512 weight = _mm512_set1_ps(w[q * stride]);
                sums[q][0] = _mm512_fmadd_ps(weight, low, sums[q][0]);
                sums[q][1] = _mm512_fmadd_ps(weight, high, sums[q][1]);
            }
        }
        column += here;
    }
#pragma GCC unroll 16
    for (int q = 0; q < 8; ++q) {
        _mm512_mask_storeu_ps(out + row(i + q) + d, first, sums[q][0]);
        _mm512_mask_storeu_ps(out + row(i + q) + d + 16, second, sums[q][1]);
    }
}

void attend(const float* queries, std::int64_t count, std::int64_t group, std::int64_t queryStride,
    const std::int64_t* seen, const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* scores,
    float* out, float* logSums)
{
    const QueryRows row { group, queryStride, dim };
    // Eight queries or more: in lanes, 48 at a time (32 for the last 32 or
    // fewer, 16 for the last 16 or fewer). Log-sums are asked for by a pass
    // of one position, of a few queries, which never goes in lanes.
    if (count >= 8 && dim <= mostInLanes && !logSums) {
        for (std::int64_t i = 0; i < count;) {
            const std::int64_t left = count - i;
            if (left > 32) {
                const int n = int(smaller(48, left));
                attendInLanes<3>(queries, row, i, n, seen, spans, spanCount, dim, scale, out);
                i += n;
            } else if (left > 16) {
                const int n = int(smaller(32, left));
                attendInLanes<2>(queries, row, i, n, seen, spans, spanCount, dim, scale, out);
                i += n;
            } else {
                attendInLanes<1>(queries, row, i, int(left), seen, spans, spanCount, dim, scale, out);
                i += left;
            }
        }
        return;
    }
    std::int64_t stride = 0;
    for (std::int64_t i = 0; i < count; ++i)
        stride = seen[i] > stride ? seen[i] : stride;
    // Scores: 16 queries at a time, then 8, 4, 2, 1, each group over the
    // most positions any of its queries sees (the extra ones never used).
    std::int64_t q = 0;
    const auto most = [&](std::int64_t from, std::int64_t to) {
        std::int64_t m = 0;
        for (std::int64_t i = from; i < to; ++i)
            m = seen[i] > m ? seen[i] : m;
        return m;
    };
    for (; q + 16 <= count; q += 16)
        scoresOf<16>(queries, row, q, most(q, q + 16), spans, spanCount, dim, scale, scores, stride);
    if (q + 8 <= count) {
        scoresOf<8>(queries, row, q, most(q, q + 8), spans, spanCount, dim, scale, scores, stride);
        q += 8;
    }
    if (q + 4 <= count) {
        scoresOf<4>(queries, row, q, most(q, q + 4), spans, spanCount, dim, scale, scores, stride);
        q += 4;
    }
    if (q + 2 <= count) {
        scoresOf<2>(queries, row, q, most(q, q + 2), spans, spanCount, dim, scale, scores, stride);
        q += 2;
    }
    if (q < count)
        scoresOf<1>(queries, row, q, seen[q], spans, spanCount, dim, scale, scores, stride);
    for (std::int64_t i = 0; i < count; ++i) {
        const float logSum = softmax(scores + i * stride, seen[i], stride);
        if (logSums)
            logSums[i] = logSum;
    }
    // Values: eight queries at a time 32 values of the head at a time, then
    // two at a time 128 values at a time; each over the positions any of
    // them sees.
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::int64_t length = most(i, i + 8);
        for (std::int64_t d = 0; d < dim; d += 32)
            addValuesOf8(scores + i * stride, stride, length, spans, spanCount, dim, d, out, row, i);
    }
    for (; i < count; i += 2) {
        const std::int64_t j = i + 1 < count ? i + 1 : i;
        const std::int64_t length = seen[i] > seen[j] ? seen[i] : seen[j];
        for (std::int64_t d = 0; d < dim; d += 128) {
            // The head's values 128 at a time, in registers.
            using Add = void (*)(const float*, const float*, std::int64_t, const HeadSpan*, int, std::int64_t,
                std::int64_t, float*, float*);
            static constexpr Add add[] = { addValues<1>, addValues<2>, addValues<3>, addValues<4>, addValues<5>,
                addValues<6>, addValues<7>, addValues<8> };
            add[smaller(8, (dim - d + 15) / 16) - 1](
                scores + i * stride, scores + j * stride, length, spans, spanCount, dim, d, out + row(i), out + row(j));
        }
    }
}

} // namespace attention

// Products of many positions (from `many::from`), as a matrix product is
// run: a panel of 32 rows is unpacked and scaled once into fp32, 1,024 of each
// row's values at a time, the 32 rows of a value side by side; then tiles of
// up to 12 positions take the panel value by value, each value of an input
// broadcast to 32 rows (two vectors of 16 sums for each position, 24 in
// registers, no sums across lanes). The panel and a tile's inputs stay in
// the first- and second-level caches, and a word is unpacked once for every
// block of up to 384 positions of the product, where the tiles of few
// positions unpack it once for each five.
namespace many {

constexpr std::int64_t from = 12;
constexpr std::int64_t segment = 1024; // values of each row a panel holds
// The groups whose biases a panel takes after its last values, so a short
// row's sums are written once; more go in segments of their own.
constexpr std::int64_t biasesAfter = 64;
constexpr int maxTile = 12;

using attention::mask;

// Lane i: the offset of row i's scales (or biases) from row 0's.
__m512i rowsApart(const PackedRows& w)
{
    return _mm512_mullo_epi32(
        _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi32(int(w.groupStride)));
}

// The weights of rows r0 ... r0 + 15 (those from `count` on zero) for chunks
// [c0, c1), as q x scale, value i of the chunks (in the order of the
// prepared inputs' values) at to[i * 32]: 16 rows of 32.
template <int Bits>
void unpack(const PackedRows& w, std::int64_t r0, std::int64_t count, std::int64_t c0, std::int64_t c1, float* to)
{
    constexpr int perWord = 32 / Bits;
    const auto valueBits = V512::splat((1u << Bits) - 1);
    const __mmask16 present = mask(count);
    const __m512i apart = rowsApart(w);
    for (std::int64_t c = c0; c < c1; ++c) {
        const std::int64_t left = w.wordsPerRow - c * 16;
        const __mmask16 words = mask(left);
        __m512i r[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t* row = w.words + (r0 + i) * w.wordsPerRow + c * 16;
            r[i] = i < count ? _mm512_maskz_loadu_epi32(words, row) : _mm512_setzero_si512();
            // The same words of the next panel are asked for now: a panel's
            // rows are read a part at a time, which the processor's own
            // prefetching does not follow (a prefetch past the mapping is
            // harmless).
            _mm_prefetch(reinterpret_cast<const char*>(row + 32 * w.wordsPerRow), _MM_HINT_T0);
        }
        // Word l of the chunk for the 16 rows, one row a lane.
        transpose16(r);
        float* out = to + (c - c0) * 16 * perWord * 32;
        std::int32_t group = -1;
        __m512 scale = _mm512_setzero_ps();
        for (int l = 0; l < 16; ++l) {
            const std::int32_t g = w.chunkGroups[c] + w.laneGroups[c * 16 + l];
            if (g != group) {
                group = g;
                scale = _mm512_mask_i32gather_ps(
                    _mm512_setzero_ps(), present, apart, w.scales + r0 * w.groupStride + g, 4);
            }
#pragma GCC unroll 8
            for (int j = 0; j < perWord; ++j)
                _mm512_store_ps(out + (j * 16 + l) * 32,
                    _mm512_mul_ps(V512::template values<Bits>(r[l], j * Bits, valueBits), scale));
        }
    }
}

// The biases of rows r0 ... r0 + 15 (those from `count` on zero) for groups
// [g0, g1), bias g at to[(g - g0) * 32]: they meet the sums of each group's
// inputs as the weights meet the inputs.
void unpackBiases(const PackedRows& w, std::int64_t r0, std::int64_t count, std::int64_t g0, std::int64_t g1, float* to)
{
    const __mmask16 present = mask(count);
    const __m512i apart = rowsApart(w);
    for (std::int64_t g = g0; g < g1; ++g)
        _mm512_store_ps(to + (g - g0) * 32,
            _mm512_mask_i32gather_ps(_mm512_setzero_ps(), present, apart, w.biases + r0 * w.groupStride + g, 4));
}

// What the tiles multiply: `length` values of 32 rows, against values
// [offset, offset + length) of each position's inputs.
struct Segment {
    const float* panel;
    std::int64_t length;
    const PreparedInput* in;
    std::int64_t offset;
    bool first; // of the panel: its sums start from zero, not from y
};

// Positions p0 ... p0 + P - 1 (a tile of the inputs) against the panel's rows
// r0 ... r0 + 31 (those from `count` on neither read nor written in y).
template <int P>
[[gnu::always_inline]] inline void tile(
    const Segment& s, std::int64_t p0, std::int64_t r0, std::int64_t count, float* y, std::int64_t yStride)
{
    const __mmask16 low = mask(count);
    const __mmask16 high = mask(count - 16);
    __m512 sums[P][2];
#pragma GCC unroll 12
    for (int p = 0; p < P; ++p) {
        float* at = y + (p0 + p) * yStride + r0;
        sums[p][0] = s.first ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(low, at);
        sums[p][1] = s.first ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(high, at + 16);
    }
    const float* x = s.in->values.data() + p0 * s.in->stride + s.offset * P;
    for (std::int64_t k = 0; k < s.length; ++k) {
        const __m512 a = _mm512_load_ps(s.panel + k * 32);
        const __m512 b = _mm512_load_ps(s.panel + k * 32 + 16);
#pragma GCC unroll 12
        for (int p = 0; p < P; ++p) {
            const __m512 value = _mm512_set1_ps(x[k * P + p]);
            sums[p][0] = _mm512_fmadd_ps(a, value, sums[p][0]);
            sums[p][1] = _mm512_fmadd_ps(b, value, sums[p][1]);
        }
    }
#pragma GCC unroll 12
    for (int p = 0; p < P; ++p) {
        float* at = y + (p0 + p) * yStride + r0;
        _mm512_mask_storeu_ps(at, low, sums[p][0]);
        _mm512_mask_storeu_ps(at + 16, high, sums[p][1]);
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
// segment (384 positions by 1,024 values, 1.5 MB) meet every panel of the
// rows before the next segment's, so a row longer than a segment (o_proj's
// and down_proj's) sweeps no more than that through the caches a panel: a
// product of 684 positions over rows of 3,072 values that swept all of a
// panel's segments at once ran at 55-61 % of the processor's multiply-add
// rate on one thread, 84 % this way.
constexpr std::int64_t tilesABlock = 32;

template <int Bits>
void product(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    constexpr int perWord = 32 / Bits;
    constexpr std::int64_t segmentChunks = segment / (16 * perWord);
    const std::int64_t chunks = (w.wordsPerRow + 15) / 16;
    alignas(64) float panel[(segment + biasesAfter) * 32];
    const bool biasesInPanel = w.groups <= biasesAfter;
    const std::int64_t tiles = positionTiles(in.positions, maxTile);
    for (std::int64_t t0 = 0; t0 < tiles; t0 += tilesABlock) {
        const std::int64_t first = positionTileAt(in.positions, maxTile, t0).first;
        const PositionTile lastTile = positionTileAt(in.positions, maxTile, smaller(tiles, t0 + tilesABlock) - 1);
        const std::int64_t last = lastTile.first + lastTile.count;
        for (std::int64_t c0 = 0; c0 < chunks; c0 += segmentChunks) {
            const std::int64_t c1 = smaller(chunks, c0 + segmentChunks);
            for (std::int64_t r0 = begin; r0 < end; r0 += 32) {
                const std::int64_t count = smaller(32, end - r0);
                std::int64_t length = (c1 - c0) * 16 * perWord;
                unpack<Bits>(w, r0, count, c0, c1, panel);
                unpack<Bits>(w, r0 + 16, count - 16, c0, c1, panel + 16);
                // The biases after the last values: the inputs hold the
                // groups' sums right after them.
                if (c1 == chunks && biasesInPanel) {
                    unpackBiases(w, r0, count, 0, w.groups, panel + length * 32);
                    unpackBiases(w, r0 + 16, count - 16, 0, w.groups, panel + length * 32 + 16);
                    length += w.groups;
                }
                const Segment s { panel, length, &in, c0 * 16 * perWord, c0 == 0 };
                positions(s, first, last, r0, count, y, yStride);
            }
        }
        for (std::int64_t g0 = 0; !biasesInPanel && g0 < w.groups; g0 += segment) {
            const std::int64_t g1 = smaller(w.groups, g0 + segment);
            for (std::int64_t r0 = begin; r0 < end; r0 += 32) {
                const std::int64_t count = smaller(32, end - r0);
                unpackBiases(w, r0, count, g0, g1, panel);
                unpackBiases(w, r0 + 16, count - 16, g0, g1, panel + 16);
                const Segment s { panel, g1 - g0, &in, chunks * 16 * perWord + g0, false };
                positions(s, first, last, r0, count, y, yStride);
            }
        }
    }
}

void packed(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    if (!in.broadcast)
        packedAny<V512>(w, in, begin, end, y, yStride);
    else if (w.bits == 4)
        product<4>(w, in, begin, end, y, yStride);
    else
        product<8>(w, in, begin, end, y, yStride);
}

} // namespace many

// The squares in double, 32 at a time in four chains of eight.
void rmsNorm(const float* x, const float* weight, std::int64_t n, double eps, float* out)
{
    __m512d sums[4] = { _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd() };
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const __m512d v = _mm512_cvtps_pd(_mm256_loadu_ps(x + i + 8 * c));
            sums[c] = _mm512_fmadd_pd(v, v, sums[c]);
        }
    }
    for (; i < n; i += 8) {
        const __mmask8 m = n - i >= 8 ? __mmask8(0xff) : __mmask8((1u << (n - i)) - 1);
        const __m512d v = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(m, x + i));
        sums[0] = _mm512_fmadd_pd(v, v, sums[0]);
    }
    const double squares
        = _mm512_reduce_add_pd(_mm512_add_pd(_mm512_add_pd(sums[0], sums[1]), _mm512_add_pd(sums[2], sums[3])));
    const __m512 factor = _mm512_set1_ps(float(1 / __builtin_sqrt(squares / double(n) + eps)));
    for (i = 0; i < n; i += 16) {
        const __mmask16 m = attention::mask(n - i);
        _mm512_mask_storeu_ps(out + i, m,
            _mm512_mul_ps(
                _mm512_mul_ps(_mm512_maskz_loadu_ps(m, x + i), factor), _mm512_maskz_loadu_ps(m, weight + i)));
    }
}

void silu(float* gate, const float* up, std::int64_t n)
{
    const __m512 one = _mm512_set1_ps(1.0f);
    for (std::int64_t i = 0; i < n; i += 16) {
        const __mmask16 m = attention::mask(n - i);
        const __m512 g = _mm512_maskz_loadu_ps(m, gate + i);
        const __m512 e = exp(_mm512_sub_ps(_mm512_setzero_ps(), g));
        _mm512_mask_storeu_ps(
            gate + i, m, _mm512_mul_ps(_mm512_div_ps(g, _mm512_add_ps(one, e)), _mm512_maskz_loadu_ps(m, up + i)));
    }
}

} // namespace

Kernels avx512()
{
    Kernels k = table<V512>(Isa::avx512);
    k.packed = many::packed;
    k.broadcastFrom = many::from;
    k.broadcastTile = many::maxTile;
    k.attend = attention::attend;
    // With two query heads to a key-value head a call of 24 positions fills
    // 32 + 16 lanes, and a draft of 25 positions runs as that and one
    // position (blocks of 16 would leave 14 of the second 32 lanes empty).
    k.attentionPositions = 24;
    k.rmsNorm = rmsNorm;
    k.silu = silu;
    return k;
}

} // namespace veltrin::platform::lm::vector
