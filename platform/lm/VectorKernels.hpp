#pragma once
// The vector kernels of Kernels.hpp written once over a traits type `V` that
// each build defines in its own file (KernelsAvx2.cpp, KernelsAvx512.cpp),
// compiled for that instruction set alone. `V` lives in an unnamed namespace
// there, so every instantiation stays inside its file; nothing from the
// standard library is used here, so no out-of-line copy built for one
// instruction set can be linked in place of another's.

#include "platform/lm/Kernels.hpp"

namespace veltrin::platform::lm::vector {

inline std::int64_t smaller(std::int64_t a, std::int64_t b)
{
    return a < b ? a : b;
}

// Where query (or result) i of an attention call lies (Kernels::attend).
struct QueryRows {
    std::int64_t group, stride, dim;
    [[nodiscard]] std::int64_t operator()(std::int64_t i) const { return (i / group) * stride + (i % group) * dim; }
};

// Rows r0 ... r0 + R - 1 of `w` against positions p0 ... p0 + P - 1 of `in`:
// each unpacked weight serves P positions and each input value R rows, all
// R x P sums held in registers.
// How far ahead of the words it reads a product asks for them: 4 KB (8 rows
// of 1,024 4-bit values).
constexpr std::int64_t prefetchWords = 1024;
// And how many rows ahead it asks for their scales and biases: as far.
constexpr std::int64_t prefetchRows = 8;

// Loads chunk `c` of rows r0 ... r0 + R - 1 of `w` into `next` (the words
// past a row's last zero), and asks for the words a little ahead: a product
// of few positions waits on memory (a prefetch past the mapping is
// harmless). One position asks for the tile's rows as they lie, one after
// another, R chunks' worth a chunk, where asking for each row's own chunk
// ahead (rows apart) took 2-5 % longer a pass.
template <class V, int R, int P>
[[gnu::always_inline]] inline void loadChunk(
    const PackedRows& w, std::int64_t r0, std::int64_t c, typename V::I (&next)[R])
{
    constexpr int lanes = V::lanes;
    const std::int64_t left = w.wordsPerRow - c * lanes;
    for (int i = 0; i < R; ++i) {
        const std::uint32_t* words = w.words + (r0 + i) * w.wordsPerRow + c * lanes;
        next[i] = left >= lanes ? V::load(words) : V::loadPart(words, int(left));
        if constexpr (P == 1)
            __builtin_prefetch(w.words + r0 * w.wordsPerRow + prefetchWords + (c * R + i) * lanes);
        else
            __builtin_prefetch(words + prefetchWords);
    }
}

// One position asks for the scales and biases of rows r0 ... r0 + R - 1 as
// far ahead, once a tile: they lie apart from the words, and the
// processor's own prefetching left them to be waited for (a pass of one
// position took 4-9 % longer on 2 processors and 6-11 % on 8 without this).
template <int R> [[gnu::always_inline]] inline void askForGroupsAhead(const PackedRows& w, std::int64_t r0)
{
    for (int i = 0; i < R; ++i) {
        const std::int64_t ahead = (r0 + i + prefetchRows) * w.groupStride;
        for (std::int64_t g = 0; g < w.groupStride; g += 16) {
            __builtin_prefetch(w.scales + ahead + g);
            __builtin_prefetch(w.biases + ahead + g);
        }
    }
}

// y of rows r0 ... r0 + R - 1 at positions p0 ... p0 + P - 1: the tile's
// sums and the biases, bias x (the sum of the group's inputs), over groups
// rounded up to 16 (zero past the row's own).
template <class V, int R, int P>
[[gnu::always_inline]] inline void finish(const PackedRows& w, std::int64_t r0, const PreparedInput& in,
    std::int64_t p0, const typename V::F (&sums)[R][P], float* y, std::int64_t yStride)
{
    constexpr int lanes = V::lanes;
    const std::int64_t padded = (w.groups + 15) & ~std::int64_t(15);
    for (int i = 0; i < R; ++i) {
        const float* biases = w.biases + (r0 + i) * w.groupStride;
        for (int p = 0; p < P; ++p) {
            const float* groupSums = in.sums.data() + (p0 + p) * w.groupStride;
            auto b = V::zero();
            for (std::int64_t g = 0; g < padded; g += lanes)
                b = V::fma(V::loadF(biases + g), V::loadF(groupSums + g), b);
            y[(p0 + p) * yStride + r0 + i] = V::sum(V::add(sums[i][p], b));
        }
    }
}

template <class V, int Bits, int R, int P>
[[gnu::always_inline]] inline void tile(
    const PackedRows& w, std::int64_t r0, const PreparedInput& in, std::int64_t p0, float* y, std::int64_t yStride)
{
    constexpr int lanes = V::lanes;
    constexpr int perWord = 32 / Bits;
    const auto mask = V::splat((1u << Bits) - 1);
    const std::int64_t chunks = (w.wordsPerRow + lanes - 1) / lanes;
    const float* x = in.values.data() + p0 * in.stride;
    typename V::F sums[R][P];
    for (int i = 0; i < R; ++i) {
        for (int p = 0; p < P; ++p)
            sums[i][p] = V::zero();
    }
    // A chunk's words are loaded while the chunk before it is multiplied:
    // a load that misses the cache then holds up no multiply behind it,
    // where the multiplies waiting on it would fill the processor's queues
    // and stop every later load and prefetch (half the speed on one
    // position, streaming from memory).
    typename V::I next[R];
    if constexpr (P == 1)
        askForGroupsAhead<R>(w, r0);
    loadChunk<V, R, P>(w, r0, 0, next);
    for (std::int64_t c = 0; c < chunks; ++c) {
        const auto index = V::loadIndex(w.laneGroups + c * lanes);
        typename V::I packed[R];
        typename V::F scale[R];
        for (int i = 0; i < R; ++i)
            packed[i] = next[i];
        if (c + 1 < chunks)
            loadChunk<V, R, P>(w, r0, c + 1, next);
        for (int i = 0; i < R; ++i)
            scale[i] = V::permute(V::loadF(w.scales + (r0 + i) * w.groupStride + w.chunkGroups[c]), index);
        const float* at = x + c * lanes * perWord;
        if constexpr (P == 1) {
            // One position, where the pass waits on memory: the raw values
            // are summed and the chunk's scales applied once.
            typename V::F raw[R];
            for (int i = 0; i < R; ++i)
                raw[i] = V::zero();
            for (int j = 0; j < perWord; ++j) {
                const auto value = V::loadF(at + j * lanes);
                for (int i = 0; i < R; ++i)
                    raw[i] = V::fma(V::template values<Bits>(packed[i], j * Bits, mask), value, raw[i]);
            }
            for (int i = 0; i < R; ++i)
                sums[i][0] = V::fma(raw[i], scale[i], sums[i][0]);
        } else {
            for (int j = 0; j < perWord; ++j) {
                typename V::F weight[R];
                for (int i = 0; i < R; ++i)
                    weight[i] = V::mul(V::template values<Bits>(packed[i], j * Bits, mask), scale[i]);
                for (int p = 0; p < P; ++p) {
                    const auto value = V::loadF(at + p * in.stride + j * lanes);
                    for (int i = 0; i < R; ++i)
                        sums[i][p] = V::fma(weight[i], value, sums[i][p]);
                }
            }
        }
    }
    finish<V, R, P>(w, r0, in, p0, sums, y, yStride);
}

// The steps of a position laid out as bytes, from each group's (at
// laneSteps[g], in the room of the lanes': a group holds a word or more, so
// group g's step lies at or before its first lane) to each of the `lanes`
// words of every chunk, zero past the row's `words`: spread from the last
// group, which writes over no step still to be read.
inline void spreadSteps(float* laneSteps, std::int64_t groups, std::int64_t wordsAGroup, std::int64_t words,
    std::int64_t chunks, std::int64_t lanes)
{
    for (std::int64_t word = words; word < chunks * lanes; ++word)
        laneSteps[word] = 0.0f;
    for (std::int64_t g = groups - 1; g >= 0; --g) {
        const float step = laneSteps[g];
        for (std::int64_t word = g * wordsAGroup; word < (g + 1) * wordsAGroup; ++word)
            laneSteps[word] = step;
    }
}

// Rows r ... r + R - 1 against the `count` positions from p, for any count
// from 1 to V::maxTile.
template <class V, int Bits, int R, int P = V::maxTile>
void tileOf(int count, const PackedRows& w, std::int64_t r, const PreparedInput& in, std::int64_t p, float* y,
    std::int64_t yStride)
{
    if constexpr (P > 1) {
        if (count < P) {
            tileOf<V, Bits, R, P - 1>(count, w, r, in, p, y, yStride);
            return;
        }
    }
    tile<V, Bits, R, P>(w, r, in, p, y, yStride);
}

// Blocks of rows, each met by tiles of positions as even as the widest tile
// allows (25 positions on AVX-512 as five of 5, not 8, 8, 8 and a lone one
// that unpacks its weights for itself). A tile meets every row of the block
// in turn, V::rows at a time, so its inputs stay in the first-level cache
// while the block's words come from the second.
template <class V, int Bits>
void packed(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    constexpr std::int64_t rowBlock = 64;
    for (std::int64_t rb = begin; rb < end; rb += rowBlock) {
        const std::int64_t re = smaller(end, rb + rowBlock);
        for (std::int64_t p = 0; p < in.positions;) {
            const std::int64_t left = in.positions - p;
            const std::int64_t tiles = (left + V::maxTile - 1) / V::maxTile;
            const int count = int((left + tiles - 1) / tiles);
            std::int64_t r = rb;
            for (; r + V::rows <= re; r += V::rows)
                tileOf<V, Bits, V::rows>(count, w, r, in, p, y, yStride);
            if constexpr (V::rows > 2) {
                for (; r + 2 <= re; r += 2)
                    tileOf<V, Bits, 2>(count, w, r, in, p, y, yStride);
            }
            if (r < re)
                tileOf<V, Bits, 1>(count, w, r, in, p, y, yStride);
            p += count;
        }
    }
}

template <class V>
void packedAny(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    if (w.bits == 4)
        packed<V, 4>(w, in, begin, end, y, yStride);
    else
        packed<V, 8>(w, in, begin, end, y, yStride);
}

// Vectors and single values of fp32 or stored half values.
template <class V> typename V::F vectorOf(const float* p)
{
    return V::loadF(p);
}
template <class V> typename V::F vectorOf(const std::uint16_t* p)
{
    return V::halves(p);
}
template <class V> float valueOf(float value)
{
    return value;
}
template <class V> float valueOf(std::uint16_t value)
{
    return V::half(value);
}

template <class V, class T> float dot(const float* a, const T* b, std::int64_t n)
{
    constexpr int lanes = V::lanes;
    auto first = V::zero();
    auto second = V::zero();
    std::int64_t i = 0;
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        first = V::fma(V::loadF(a + i), vectorOf<V>(b + i), first);
        second = V::fma(V::loadF(a + i + lanes), vectorOf<V>(b + i + lanes), second);
    }
    for (; i + lanes <= n; i += lanes)
        first = V::fma(V::loadF(a + i), vectorOf<V>(b + i), first);
    float total = V::sum(V::add(first, second));
    for (; i < n; ++i)
        total += a[i] * valueOf<V>(b[i]);
    return total;
}

template <class V> void addHalf(float weight, const std::uint16_t* values, float* out, std::int64_t n)
{
    constexpr int lanes = V::lanes;
    const auto w = V::set(weight);
    std::int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
        V::store(out + i, V::fma(w, V::halves(values + i), V::loadF(out + i)));
    for (; i < n; ++i)
        out[i] += weight * V::half(values[i]);
}

template <class V> void toHalf(const float* from, std::uint16_t* to, std::int64_t n)
{
    constexpr int lanes = V::lanes;
    std::int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
        V::storeHalves(to + i, V::loadF(from + i));
    for (; i < n; ++i)
        to[i] = V::toHalfOne(from[i]);
}

// Attention one query at a time, one position at a time: the plain form,
// over a build's dot product and accumulation.
template <float (*DotHalf)(const float*, const std::uint16_t*, std::int64_t),
    void (*AddHalf)(float, const std::uint16_t*, float*, std::int64_t)>
void attendPlain(const float* queries, std::int64_t count, std::int64_t group, std::int64_t stride,
    const std::int64_t* seen, const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* scores,
    float* out, float* logSums)
{
    const QueryRows place { group, stride, dim };
    for (std::int64_t i = 0; i < count; ++i) {
        const float* query = queries + place(i);
        float* row = scores;
        std::int64_t j = 0;
        for (int s = 0; s < spanCount && j < seen[i]; ++s) {
            for (std::int64_t p = 0; p < spans[s].count && j < seen[i]; ++p, ++j)
                row[j] = DotHalf(query, spans[s].keys + p * dim, dim) * scale;
        }
        float top = row[0];
        for (j = 1; j < seen[i]; ++j)
            top = row[j] > top ? row[j] : top;
        float sum = 0;
        for (j = 0; j < seen[i]; ++j)
            sum += (row[j] = __builtin_expf(row[j] - top));
        for (j = 0; j < seen[i]; ++j)
            row[j] /= sum;
        if (logSums)
            logSums[i] = top + __builtin_logf(sum);
        float* to = out + place(i);
        for (std::int64_t d = 0; d < dim; ++d)
            to[d] = 0;
        j = 0;
        for (int s = 0; s < spanCount && j < seen[i]; ++s) {
            for (std::int64_t p = 0; p < spans[s].count && j < seen[i]; ++p, ++j)
                AddHalf(row[j], spans[s].values + p * dim, to, dim);
        }
    }
}

template <class V> Kernels table(Isa isa)
{
    Kernels k;
    k.isa = isa;
    k.lanes = V::lanes;
    k.packed = packedAny<V>;
    k.dot = dot<V, float>;
    k.dotHalf = dot<V, std::uint16_t>;
    k.addHalf = addHalf<V>;
    k.toHalf = toHalf<V>;
    k.attend = attendPlain<dot<V, std::uint16_t>, addHalf<V>>;
    return k;
}

// The tables of the vector builds and of the matrix unit's, each defined in
// its own file.
Kernels avx2();
Kernels avx2Fixed();
Kernels avx512();
Kernels vnni();
Kernels amx();

} // namespace veltrin::platform::lm::vector
