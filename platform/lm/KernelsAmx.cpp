// The matrix unit's build of the packed product (AMX with bfloat16 tiles),
// for products of many positions; everything else is the AVX-512 build.
// Compiled with -mamx-tile -mamx-bf16 and AVX-512, and called only when the
// processor has them and the system let the process use the tiles.
//
// A product is C [16 rows, 16 positions] += A [16 rows, 32 columns] x
// B [32 columns, 16 positions] per instruction: A holds the stored integers
// of 16 rows, unpacked to bfloat16 (exact), and B one of the three bfloat16
// parts of 16 positions' inputs (PreparedInput::parts), so each product is
// exact. Per group the three parts' sums are summed in C, scaled once and the
// group's bias term added, in fp32, as the vector builds do.
//
// Rows go 32 at a time (two tiles) and positions two tiles at a time; see
// tiledProduct for how the stored integers are unpacked for each case.
#include "platform/lm/Avx512Math.hpp"
#include "platform/lm/VectorKernels.hpp"

#include <immintrin.h>

#include <new>

namespace veltrin::platform::lm::vector {

namespace {

// A thread's room for unpacked weights and attention's working values,
// kept between calls (no standard container here: see VectorKernels.hpp).
template <class T> class Room {
public:
    Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room() { release(); }
    T* at(std::int64_t count)
    {
        if (count > m_count) {
            release();
            m_data = static_cast<T*>(::operator new(std::size_t(count) * sizeof(T), std::align_val_t(64)));
            m_count = count;
        }
        return m_data;
    }

private:
    void release()
    {
        if (m_data)
            ::operator delete(m_data, std::align_val_t(64));
        m_data = nullptr;
        m_count = 0;
    }
    T* m_data = nullptr;
    std::int64_t m_count = 0;
};

using Product = void (*)(const PackedRows&, const PreparedInput&, std::int64_t, std::int64_t, float*, std::int64_t);
Product vectorProduct = nullptr;
using Attend = void (*)(const float*, std::int64_t, std::int64_t, std::int64_t, const std::int64_t*, const HeadSpan*,
    int, std::int64_t, float, float*, float*, float*);
Attend vectorAttend = nullptr;

struct TileConfig {
    std::uint8_t palette = 1;
    std::uint8_t startRow = 0;
    std::uint8_t reserved[14] {};
    std::uint16_t bytesPerRow[16] {};
    std::uint8_t rows[16] {};
};

// Every tile used is 16 rows of 64 bytes: tmm0 and tmm1 the weights of two
// blocks of 16 rows, tmm2 and tmm3 inputs, tmm4 ... tmm7 the sums of the two
// row blocks by two position tiles.
void configure()
{
    alignas(64) TileConfig config;
    for (int i = 0; i < 8; ++i) {
        config.bytesPerRow[i] = 64;
        config.rows[i] = 16;
    }
    _tile_loadconfig(&config);
}

// 0 ... 15 in bfloat16, twice over.
inline __m512i bfloat16Numbers()
{
    return _mm512_set_epi16(0x4170, 0x4160, 0x4150, 0x4140, 0x4130, 0x4120, 0x4110, 0x4100, 0x40e0, 0x40c0, 0x40a0,
        0x4080, 0x4040, 0x4000, 0x3f80, 0, 0x4170, 0x4160, 0x4150, 0x4140, 0x4130, 0x4120, 0x4110, 0x4100, 0x40e0,
        0x40c0, 0x40a0, 0x4080, 0x4040, 0x4000, 0x3f80, 0);
}

// The stored integers of `count` rows from `row` (up to 16; the rest zero)
// for `steps` steps of 32 columns from step `first`, as bfloat16: step
// first + s at to + s * stepStride, a row 32 values: to[step][16][32].
template <int Bits>
void unpack(const PackedRows& w, std::int64_t row, int count, std::int64_t first, std::int64_t steps, std::uint16_t* to,
    std::int64_t stepStride = 512)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(w.words);
    const std::int64_t rowBytes = w.wordsPerRow * 4;
    constexpr int stepBytes = Bits == 4 ? 16 : 32;
    for (int r = 0; r < 16; ++r) {
        std::uint16_t* out = to + r * 32;
        if (r >= count) {
            for (std::int64_t s = 0; s < steps; ++s)
                _mm512_store_si512(out + s * stepStride, _mm512_setzero_si512());
            continue;
        }
        const std::uint8_t* from = bytes + (row + r) * rowBytes + first * stepBytes;
        if constexpr (Bits == 4) {
            // Two steps' 32 bytes at a time, each byte widened to 16 bits:
            // its low half indexes the table directly (vpermw reads an
            // index's lowest 5 bits), its high half after a shift; then each
            // step's low halves and high halves are put side by side.
            std::int64_t s = 0;
            for (; s + 2 <= steps; s += 2) {
                const __m512i d
                    = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + s * 16)));
                const __m512i low = _mm512_permutexvar_epi16(d, bfloat16Numbers());
                const __m512i high = _mm512_permutexvar_epi16(_mm512_srli_epi16(d, 4), bfloat16Numbers());
                _mm512_store_si512(out + s * stepStride, _mm512_shuffle_i64x2(low, high, 0x44));
                _mm512_store_si512(out + (s + 1) * stepStride, _mm512_shuffle_i64x2(low, high, 0xee));
            }
            if (s < steps) {
                const __m512i d = _mm512_cvtepu8_epi16(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + s * 16))));
                const __m512i low = _mm512_permutexvar_epi16(d, bfloat16Numbers());
                const __m512i high = _mm512_permutexvar_epi16(_mm512_srli_epi16(d, 4), bfloat16Numbers());
                _mm512_store_si512(out + s * stepStride, _mm512_shuffle_i64x2(low, high, 0x44));
            }
            continue;
        }
        for (std::int64_t s = 0; s < steps; ++s) {
            const std::uint8_t* at = from + s * stepBytes;
            const __m512 low
                = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
            const __m512 high
                = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16))));
            // Values 0 ... 15 from `low`, 16 ... 31 from `high`.
            _mm512_store_si512(out + s * stepStride, __m512i(_mm512_cvtne2ps_pbh(high, low)));
        }
    }
}

// A tile of sums [16 rows][16 positions] into y: the first `positions`
// positions' first `rows` rows, y[p * yStride + r], a position's rows in one
// store.
inline void storeTransposed(const float* tile, int rows, int positions, float* y, std::int64_t yStride)
{
    __m512i r[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        r[i] = _mm512_load_si512(tile + i * 16);
    transpose16(r);
    const auto mask = __mmask16((1u << rows) - 1);
    for (int n = 0; n < positions; ++n)
        _mm512_mask_storeu_ps(y + n * yStride, mask, _mm512_castsi512_ps(r[n]));
}

// acc[r] += scale[r] x c[r] (+ bias[r] x sums where `sums` is given), for
// `count` rows.
inline void scaleInto(float* acc, const float* c, const float* scales, const float* biases, std::int64_t groupStride,
    const float* sums, int count)
{
    if (!sums) {
        for (int r = 0; r < count; ++r) {
            _mm512_store_ps(acc + r * 16,
                _mm512_fmadd_ps(
                    _mm512_set1_ps(scales[r * groupStride]), _mm512_load_ps(c + r * 16), _mm512_load_ps(acc + r * 16)));
        }
        return;
    }
    const __m512 s = _mm512_loadu_ps(sums);
    for (int r = 0; r < count; ++r) {
        const __m512 value = _mm512_fmadd_ps(_mm512_set1_ps(scales[r * groupStride]), _mm512_load_ps(c + r * 16),
            _mm512_fmadd_ps(_mm512_set1_ps(biases[r * groupStride]), s, _mm512_load_ps(acc + r * 16)));
        _mm512_store_ps(acc + r * 16, value);
    }
}

// The bias terms of `count` rows from `row` for one tile of positions,
// acc[r][n] = the sum over groups, in order, of bias x the group's inputs of
// position n (`sums`, 16 a group); the rows' sums held side by side so none
// waits on another. Zero past `count`.
inline void biasTerms(const PackedRows& w, std::int64_t row, int count, const float* sums, float* acc)
{
    __m512 total[16];
    for (int r = 0; r < 16; ++r)
        total[r] = _mm512_setzero_ps();
    const float* biases = w.biases + row * w.groupStride;
    for (std::int64_t g = 0; g < w.groups; ++g) {
        const __m512 s = _mm512_load_ps(sums + g * 16);
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r) {
            if (r < count)
                total[r] = _mm512_fmadd_ps(_mm512_set1_ps(biases[r * w.groupStride + g]), s, total[r]);
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r)
        _mm512_store_ps(acc + r * 16, total[r]);
}

// Tile t (4 ... 7) stored into c, 16 rows of 16 floats.
inline void storeSums(int t, float* c)
{
    switch (t) {
    case 4:
        _tile_stored(4, c, 64);
        break;
    case 5:
        _tile_stored(5, c, 64);
        break;
    case 6:
        _tile_stored(6, c, 64);
        break;
    default:
        _tile_stored(7, c, 64);
        break;
    }
}

// Group g's sums of one position tile for rows rb ... (two blocks), in
// tiles t0 and t1, scaled into acc0 and acc1, with the group's bias terms
// where `sums` (the tile's group sums of its inputs) is given.
inline void scaleGroup(const PackedRows& w, std::int64_t rb, int rows0, int rows1, std::int64_t g, const float* sums,
    int t0, int t1, float* c, float* acc0, float* acc1)
{
    const float* scales = w.scales + rb * w.groupStride + g;
    const float* biases = w.biases + rb * w.groupStride + g;
    storeSums(t0, c);
    scaleInto(acc0, c, scales, biases, w.groupStride, sums, rows0);
    if (rows1 > 0) {
        const std::int64_t below = 16 * w.groupStride;
        storeSums(t1, c);
        scaleInto(acc1, c, scales + below, biases + below, w.groupStride, sums, rows1);
    }
}

// acc [row block][tile] of rows rb ... (two blocks) and `tiles` position
// tiles from pt, started at their bias terms.
inline void startSums(const PackedRows& w, const PreparedInput& in, std::int64_t rb, int rows0, int rows1,
    std::int64_t pt, std::int64_t tiles, float* acc0, float* acc1)
{
    for (std::int64_t tile = 0; tile < tiles; ++tile) {
        const float* sums = in.sums.data() + (pt + tile) * w.groupStride * 16;
        biasTerms(w, rb, rows0, sums, acc0 + tile * 256);
        if (rows1 > 0)
            biasTerms(w, rb + 16, rows1, sums, acc1 + tile * 256);
    }
}

// One step's products: the row blocks' weights (at a, the second block's
// 512 values on) into tiles 0 and 1, then each of the three input parts at
// b into tile B, times both into tiles C0 and C1. (Tile numbers are spelled
// into the instructions.)
#define VELTRIN_WEIGHTS(a)                                                                                             \
    _tile_loadd(0, (a), 64);                                                                                           \
    if (second)                                                                                                        \
    _tile_loadd(1, (a) + 512, 64)
#define VELTRIN_STEP(B, C0, C1, b)                                                                                     \
    for (int part = 0; part < 3; ++part) {                                                                             \
        _tile_loadd(B, (b) + part * 512, 64);                                                                          \
        _tile_dpbf16ps(C0, 0, B);                                                                                      \
        if (second)                                                                                                    \
            _tile_dpbf16ps(C1, 1, B);                                                                                  \
    }

// Rows rb ... rb + rows0 + rows1 - 1 (one or two blocks of 16) by position
// tiles pt and, if `two`, pt + 1, every step: acc [row block][tile] takes
// each group's sums scaled, and is then stored into y. weights(step) gives
// the step's unpacked integers of the first row block, the second's 512
// values on; ahead(step) runs before the step's products (unpacking or
// asking for what comes next).
//
// The second position tile runs a step behind the first, so that a group's
// sums of one tile are stored and scaled while the unit multiplies for the
// other (the unit idles while all four of its sums are stored at once).
// Each step's weights are then loaded twice, which pays only where they lie
// in the first-level cache (the ring of tiledProduct).
template <class Weights, class Ahead>
void rowBlocks(const PackedRows& w, const PreparedInput& in, std::int64_t steps, std::int64_t rb, int rows0, int rows1,
    std::int64_t pt, bool two, const Weights& weights, const Ahead& ahead, float* c, float (*acc)[2][16 * 16], float* y,
    std::int64_t yStride)
{
    const std::int64_t perGroup = steps / w.groups;
    const bool second = rows1 > 0;
    // The scaled sums of group g of position tile pt + tile (in tiles 4 and
    // 6, or 5 and 7) into acc.
    const auto drain = [&](std::int64_t g, int tile) {
        scaleGroup(w, rb, rows0, rows1, g, in.sums.data() + ((pt + tile) * w.groupStride + g) * 16, 4 + tile, 6 + tile,
            c, acc[0][tile], acc[1][tile]);
    };
    for (int block = 0; block < 2; ++block) {
        for (int tile = 0; tile < 2; ++tile) {
            for (int i = 0; i < 256; i += 16)
                _mm512_store_ps(acc[block][tile] + i, _mm512_setzero_ps());
        }
    }
    _tile_zero(4);
    _tile_zero(5);
    _tile_zero(6);
    _tile_zero(7);
    const std::uint16_t* const parts = in.parts.data() + pt * steps * 3 * 512;
    // Tile 1's step: the step before tile 0's.
    const int lag = two ? 1 : 0;
    for (std::int64_t j = 0; j < steps + lag; ++j) {
        if (j < steps) {
            ahead(j);
            VELTRIN_WEIGHTS(weights(j));
            VELTRIN_STEP(2, 4, 6, parts + j * 3 * 512);
        }
        const std::int64_t k = j - lag;
        if (two && k >= 0) {
            VELTRIN_WEIGHTS(weights(k));
            VELTRIN_STEP(3, 5, 7, parts + (steps + k) * 3 * 512);
        }
        if (j < steps && (j + 1) % perGroup == 0) {
            drain(j / perGroup, 0);
            _tile_zero(4);
            _tile_zero(6);
        }
        if (two && k >= 0 && (k + 1) % perGroup == 0) {
            drain(k / perGroup, 1);
            _tile_zero(5);
            _tile_zero(7);
        }
    }
    for (int block = 0; block < (second ? 2 : 1); ++block) {
        for (int tile = 0; tile < (two ? 2 : 1); ++tile) {
            const std::int64_t first = (pt + tile) * 16;
            storeTransposed(acc[block][tile], block == 0 ? rows0 : rows1, int(smaller(16, in.positions - first)),
                y + first * yStride + rb + block * 16, yStride);
        }
    }
}

// Position tiles (of 16) a block of positions holds.
constexpr std::int64_t positionBlock = 4;

// As rowBlocks, for the `tiles` (up to four) position tiles from tile pb,
// two at a time: the pairs take turns on each group, so that a group's
// weights are fetched once for all of them and the second pair reads them
// from the first-level cache; acc is kept here for all four tiles. The sums
// start at their bias terms, summed once for all groups, so that each
// group's scaling (while the unit waits for its tiles) is one product a row.
template <class Weights, class Ahead>
void groupByGroup(const PackedRows& w, const PreparedInput& in, std::int64_t steps, std::int64_t rb, int rows0,
    int rows1, std::int64_t pb, std::int64_t tiles, const Weights& weights, const Ahead& ahead, float* c, float* y,
    std::int64_t yStride)
{
    const std::int64_t perGroup = steps / w.groups;
    const bool second = rows1 > 0;
    alignas(64) float acc[2][positionBlock][16 * 16]; // [row block][position tile][row][position]
    startSums(w, in, rb, rows0, rows1, pb, tiles, acc[0][0], acc[1][0]);
    for (std::int64_t g = 0; g < w.groups; ++g) {
        for (std::int64_t pt = 0; pt < tiles; pt += 2) {
            const bool two = pt + 1 < tiles;
            _tile_zero(4);
            _tile_zero(5);
            _tile_zero(6);
            _tile_zero(7);
            for (std::int64_t i = 0; i < perGroup; ++i) {
                const std::int64_t j = g * perGroup + i;
                if (pt == 0)
                    ahead(j);
                VELTRIN_WEIGHTS(weights(j));
                const std::uint16_t* b = in.parts.data() + ((pb + pt) * steps + j) * 3 * 512;
                VELTRIN_STEP(2, 4, 6, b);
                if (two) {
                    VELTRIN_STEP(3, 5, 7, b + steps * 3 * 512);
                }
            }
            scaleGroup(w, rb, rows0, rows1, g, nullptr, 4, 6, c, acc[0][pt], acc[1][pt]);
            if (two)
                scaleGroup(w, rb, rows0, rows1, g, nullptr, 5, 7, c, acc[0][pt + 1], acc[1][pt + 1]);
        }
    }
    for (int block = 0; block < (second ? 2 : 1); ++block) {
        for (std::int64_t tile = 0; tile < tiles; ++tile) {
            const std::int64_t first = (pb + tile) * 16;
            storeTransposed(acc[block][tile], block == 0 ? rows0 : rows1, int(smaller(16, in.positions - first)),
                y + first * yStride + rb + block * 16, yStride);
        }
    }
}

// The product on the unit, 32 rows (two blocks of 16) and two position tiles
// at a time.
//
// Up to four position tiles (drafts, a short prefill): each word meets every
// position once a product, so each pair of row blocks' integers is unpacked
// a group at a time into a small ring that stays in the first-level cache,
// the next group's between this group's steps, while the next row blocks'
// words are asked for.
//
// More: positions go in blocks of four tiles, each met by every pair of row
// blocks in turn, so that a block's inputs stay in the second-level cache
// beside the weights streaming past (a prefill's whole input does not).
// Every pair is unpacked once, before them all, where the rows' room fits
// beside a block's inputs in the second-level cache (as the decoder's
// pieces of rows do); otherwise once a block of positions.
template <int Bits>
void tiledProduct(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    const std::int64_t steps = w.wordsPerRow * (32 / Bits) / 32;
    const std::int64_t perGroup = steps / w.groups;
    const std::int64_t tiles = (in.positions + 15) / 16;
    thread_local Room<std::uint16_t> room;
    alignas(64) float c[16 * 16];
    alignas(64) float acc[2][2][16 * 16]; // [row block][position tile][row][position]
    struct Rows {
        int first, second; // of the two row blocks from a row
    };
    const auto rowsAt = [&](std::int64_t rb) {
        const int rows0 = int(smaller(16, end - rb));
        return Rows { rows0, int(smaller(16, end - rb - rows0)) };
    };
    configure();
    if (tiles <= positionBlock) {
        // [slot][step of the group][row block][16][32]: the group the
        // second tile finishes, the group the first multiplies, the next.
        const std::int64_t slot = perGroup * 2 * 512;
        constexpr int slots = 3;
        std::uint16_t* const ring = room.at(slots * slot);
        for (std::int64_t rb = begin; rb < end; rb += 32) {
            const auto [rows0, rows1] = rowsAt(rb);
            const auto unpackGroup = [&, rows0 = rows0, rows1 = rows1](std::int64_t g, int block) {
                std::uint16_t* to = ring + (g % slots) * slot + block * 512;
                if (block == 0)
                    unpack<Bits>(w, rb, rows0, g * perGroup, perGroup, to, 1024);
                else if (rows1 > 0)
                    unpack<Bits>(w, rb + 16, rows1, g * perGroup, perGroup, to, 1024);
            };
            unpackGroup(0, 0);
            unpackGroup(0, 1);
            const auto* next = reinterpret_cast<const char*>(w.words + (rb + 32) * w.wordsPerRow);
            const std::int64_t lines = smaller(32, end - rb - 32) * w.wordsPerRow * 4 / 64;
            const std::int64_t share = (lines + steps - 1) / steps;
            const auto ahead = [&](std::int64_t j) {
                for (std::int64_t i = j * share; i < smaller(lines, (j + 1) * share); ++i)
                    _mm_prefetch(next + i * 64, _MM_HINT_T1);
                // The next group's integers, a row block at a time between
                // this group's steps.
                const std::int64_t g = j / perGroup;
                if (g + 1 < w.groups) {
                    if (j % perGroup == 0)
                        unpackGroup(g + 1, 0);
                    if (j % perGroup == smaller(1, perGroup - 1))
                        unpackGroup(g + 1, 1);
                }
            };
            const auto weights
                = [&](std::int64_t j) { return ring + (j / perGroup % slots) * slot + j % perGroup * 1024; };
            if (tiles <= 2)
                rowBlocks(w, in, steps, rb, rows0, rows1, 0, tiles > 1, weights, ahead, c, acc, y, yStride);
            else
                groupByGroup(w, in, steps, rb, rows0, rows1, 0, tiles, weights, ahead, c, y, yStride);
        }
        _tile_release();
        return;
    }
    // [pair of row blocks][step][row block][16][32]
    const std::int64_t blockRoom = 2 * steps * 512;
    const std::int64_t pairs = (end - begin + 31) / 32;
    const bool once = pairs * blockRoom * std::int64_t(sizeof(std::uint16_t)) <= (1 << 20);
    std::uint16_t* const unpacked = room.at(once ? pairs * blockRoom : blockRoom);
    const auto unpackPair = [&](std::int64_t rb, std::uint16_t* to) {
        const auto [rows0, rows1] = rowsAt(rb);
        unpack<Bits>(w, rb, rows0, 0, steps, to, 1024);
        if (rows1 > 0)
            unpack<Bits>(w, rb + 16, rows1, 0, steps, to + 512, 1024);
    };
    if (once) {
        for (std::int64_t rb = begin; rb < end; rb += 32)
            unpackPair(rb, unpacked + (rb - begin) / 32 * blockRoom);
    }
    for (std::int64_t pb = 0; pb < tiles; pb += positionBlock)
        for (std::int64_t rb = begin; rb < end; rb += 32) {
            const std::int64_t pe = smaller(tiles, pb + positionBlock);
            const auto [rows0, rows1] = rowsAt(rb);
            std::uint16_t* const a = once ? unpacked + (rb - begin) / 32 * blockRoom : unpacked;
            if (!once)
                unpackPair(rb, a);
            // The next pair's words are asked for while the unit multiplies
            // this one's, a step's share at a time.
            const auto* next = reinterpret_cast<const char*>(w.words + (rb + 32) * w.wordsPerRow);
            const std::int64_t lines = once ? 0 : smaller(32, end - rb - 32) * w.wordsPerRow * 4 / 64;
            const std::int64_t share = (lines + steps - 1) / steps;
            const auto weights = [&](std::int64_t j) { return a + j * 1024; };
            const auto ahead = [&](std::int64_t j) {
                for (std::int64_t i = j * share; i < smaller(lines, (j + 1) * share); ++i)
                    _mm_prefetch(next + i * 64, _MM_HINT_T1);
            };
            groupByGroup(w, in, steps, rb, rows0, rows1, pb, pe - pb, weights, ahead, c, y, yStride);
        }
    _tile_release();
}

#undef VELTRIN_STEP
#undef VELTRIN_WEIGHTS

// splitBfloat16's three parts of 32 values (a's then b's), in whole vectors.
inline void threeParts(__m512 a, __m512 b, __m512i parts[3])
{
    const __m512i round = _mm512_set1_epi32(0x7fff);
    const __m512i one = _mm512_set1_epi32(1);
    __m512 rest[2] = { a, b };
    for (int part = 0; part < 3; ++part) {
        __m256i packed[2];
        for (int h = 0; h < 2; ++h) {
            const __m512i value = _mm512_castps_si512(rest[h]);
            const __m512i top = _mm512_srli_epi32(
                _mm512_add_epi32(_mm512_add_epi32(value, round), _mm512_and_si512(_mm512_srli_epi32(value, 16), one)),
                16);
            rest[h] = _mm512_sub_ps(rest[h], _mm512_castsi512_ps(_mm512_slli_epi32(top, 16)));
            packed[h] = _mm512_cvtepi32_epi16(top);
        }
        parts[part] = _mm512_inserti64x4(_mm512_castsi256_si512(packed[0]), packed[1], 1);
    }
}

// One step's 32 values in the order of a tile row's pairs (tiledColumn's):
// for 4 bits columns 0, 2, ... 30, then 1, 3, ... 31.
inline void stepParts(const float* x, int bits, __m512i parts[3])
{
    const __m512 a = _mm512_loadu_ps(x);
    const __m512 b = _mm512_loadu_ps(x + 16);
    if (bits != 4) {
        threeParts(a, b, parts);
        return;
    }
    const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    threeParts(_mm512_permutex2var_ps(a, even, b), _mm512_permutex2var_ps(a, odd, b), parts);
}

// One position's inputs in their three bfloat16 parts (splitBfloat16's, in
// whole vectors): per step and part, the 16 values of the pairs of columns
// that rows 0 ... 15 of the position's tiles hold, placed 64 bytes apart.
void splitPosition(const float* x, std::int64_t steps, int bits, std::int64_t position, std::uint16_t* parts)
{
    const std::int64_t tile = position / 16;
    const std::int64_t n = position % 16;
    const __m512i rows = _mm512_mullo_epi32(
        _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi32(16));
    for (std::int64_t s = 0; s < steps; ++s) {
        __m512i split[3];
        stepParts(x + s * 32, bits, split);
        std::uint16_t* to = parts + (tile * steps + s) * 3 * 512 + n * 2;
        for (int part = 0; part < 3; ++part)
            _mm512_i32scatter_epi32(to + part * 512, rows, split[part], 4);
    }
}

// Attention on the matrix unit, for eight queries or more over heads of a
// multiple of 32 values up to 256 (the rest, and fewer queries, go to the
// AVX-512 build). Kept exact as the products are: the queries and the
// weights in three bfloat16 parts each (splitBfloat16's), the half-precision
// keys and values in two (the first their top 8 significant bits, the rest
// the last 3), so every product is exact and the sums are fp32.
//
// Per call, the keys and the values are laid out once as the unit's right
// operand (a row a pair of a key's values, for 16 keys; a row a pair of
// keys, for 16 of the head's values); then per tile of 16 positions of one
// query head of the group, read in place a row each as the left operand:
// - the scores, queries by keys, so each query's softmax goes along a row;
// - the weights, split into their parts as the softmax divides them, are
//   the left operand of the weighted sum as they stand;
// - the weighted sum, 16 queries by 16 values of the head a tile, stored
//   straight into the results (their rows a uniform stride apart).
// A last tile of fewer queries takes the unit's whole tile; its rows past
// the queries hold zeros and meet no result.
namespace attention {

constexpr std::int64_t widest = 256;

// Two bfloat16 parts of 32 values held in half precision (a's then b's),
// whose sum is each value exactly: the first the top 8 significant bits of
// the 11, the rest the last 3 (both exact, so converting them rounds
// nothing).
inline void halfParts(__m512 a, __m512 b, __m512i& first, __m512i& rest)
{
    const __m512i top = _mm512_set1_epi32(int(0xffff0000u));
    const __m512 a1 = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), top));
    const __m512 b1 = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(b), top));
    first = __m512i(_mm512_cvtne2ps_pbh(b1, a1));
    rest = __m512i(_mm512_cvtne2ps_pbh(_mm512_sub_ps(b, b1), _mm512_sub_ps(a, a1)));
}

inline __m512 halves(const std::uint16_t* from)
{
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

// Three bfloat16 parts of 32 fp32 values (a's then b's) whose sum is each
// value exactly: each part the rest's top 8 significant bits, so the rest
// after it is exact, and after two holds at most 8 (a value's 24 less 16).
// Converting exact values rounds nothing.
inline void truncatedParts(__m512 a, __m512 b, __m512i parts[3])
{
    const __m512i top = _mm512_set1_epi32(int(0xffff0000u));
    for (int part = 0; part < 3; ++part) {
        const __m512 a1 = part < 2 ? _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), top)) : a;
        const __m512 b1 = part < 2 ? _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(b), top)) : b;
        parts[part] = __m512i(_mm512_cvtne2ps_pbh(b1, a1));
        a = _mm512_sub_ps(a, a1);
        b = _mm512_sub_ps(b, b1);
    }
}

inline __mmask16 below(std::int64_t left)
{
    return left >= 16 ? __mmask16(0xffff) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
}

// Where key (or value) `index` of the spans lies.
struct Positions {
    const HeadSpan* spans;
    int count;
    const std::uint16_t* at(std::int64_t index, bool values) const
    {
        for (int s = 0; s < count; ++s) {
            if (index < spans[s].count)
                return (values ? spans[s].values : spans[s].keys) + index * dim;
            index -= spans[s].count;
        }
        return nullptr;
    }
    std::int64_t dim;
};

// One tile C += the left operand's three parts (tiles 0 ... 2) x the two
// parts of a right operand (loaded into tiles 3 and 4). (The tile's number
// is spelled into the instruction.)
#define VELTRIN_SIX(C, right)                                                                                          \
    _tile_loadd(3, (right), 64);                                                                                       \
    _tile_loadd(4, (right) + 512, 64);                                                                                 \
    _tile_dpbf16ps(C, 0, 3);                                                                                           \
    _tile_dpbf16ps(C, 1, 3);                                                                                           \
    _tile_dpbf16ps(C, 2, 3);                                                                                           \
    _tile_dpbf16ps(C, 0, 4);                                                                                           \
    _tile_dpbf16ps(C, 1, 4);                                                                                           \
    _tile_dpbf16ps(C, 2, 4)

// The left operand's three parts from `left` ([part][16 rows][32]).
inline void loadLeft(const std::uint16_t* left)
{
    _tile_loadd(0, left, 64);
    _tile_loadd(1, left + 512, 64);
    _tile_loadd(2, left + 1024, 64);
}

// Up to three 16 × 16 sums (`here` of them, in tiles 5–7) over `steps`
// steps: step s multiplies the left operand at left + s × leftStep by sum
// j's right operand at right + s × rightStep + j × apart. Sum j is stored at
// out + j × 16, a row every `outStride` floats.
inline void threeTileSums(std::int64_t here, std::int64_t steps, const std::uint16_t* left, std::int64_t leftStep,
    const std::uint16_t* right, std::int64_t rightStep, std::int64_t apart, float* out, std::int64_t outStride)
{
    _tile_zero(5);
    _tile_zero(6);
    _tile_zero(7);
    for (std::int64_t s = 0; s < steps; ++s) {
        loadLeft(left + s * leftStep);
        const std::uint16_t* b = right + s * rightStep;
        VELTRIN_SIX(5, b);
        if (here > 1) {
            VELTRIN_SIX(6, b + apart);
        }
        if (here > 2) {
            VELTRIN_SIX(7, b + 2 * apart);
        }
    }
    _tile_stored(5, out, int(outStride * 4));
    if (here > 1)
        _tile_stored(6, out + 16, int(outStride * 4));
    if (here > 2)
        _tile_stored(7, out + 32, int(outStride * 4));
}

void attend(const float* queries, std::int64_t count, std::int64_t group, std::int64_t queryStride,
    const std::int64_t* seen, const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* scores,
    float* out, float* logSums)
{
    // Log-sums are asked for by a pass of one position, of a few queries:
    // the vector build's.
    if (count < 8 || dim % 32 != 0 || dim > widest || logSums) {
        vectorAttend(queries, count, group, queryStride, seen, spans, spanCount, dim, scale, scores, out, logSums);
        return;
    }
    const QueryRows row { group, queryStride, dim };
    std::int64_t most = 0;
    for (std::int64_t i = 0; i < count; ++i)
        most = seen[i] > most ? seen[i] : most;
    const std::int64_t steps = dim / 32;
    const std::int64_t chunks = dim / 16;
    const std::int64_t keySteps = (most + 31) / 32;
    const std::int64_t keyTiles = 2 * keySteps;
    const std::int64_t stride = keySteps * 32; // a row of scores
    const Positions positions { spans, spanCount, dim };
    thread_local Room<std::uint16_t> keyRoom, valueRoom, queryRoom, weightRoom;
    thread_local Room<float> scoreRoom, outRoom;
    // Keys: [key tile][step][part][16 pairs of the head's values][16 keys x 2]:
    // per step, 16 keys' half-precision pairs transposed, then each row's
    // pairs split in place.
    // The cached keys and values come from memory: those of the tile after
    // the next are asked for ahead (this tile reads them across, 64 bytes a
    // key at a time, which the processor does not foresee).
    const auto prefetch = [&](std::int64_t first, std::int64_t keysAhead, bool values) {
        for (std::int64_t j = first; j < first + keysAhead && j < most; ++j) {
            const auto* at = reinterpret_cast<const char*>(positions.at(j, values));
            for (std::int64_t line = 0; line < dim * 2; line += 64)
                _mm_prefetch(at + line, _MM_HINT_T0);
        }
    };
    prefetch(0, 32, false);
    std::uint16_t* const keys = keyRoom.at(keyTiles * steps * 2 * 512);
    for (std::int64_t kt = 0; kt < keyTiles; ++kt) {
        prefetch((kt + 2) * 16, 16, false);
        const std::uint16_t* from[16];
        for (int j = 0; j < 16; ++j)
            from[j] = kt * 16 + j < most ? positions.at(kt * 16 + j, false) : nullptr;
        for (std::int64_t s = 0; s < steps; ++s) {
            __m512i rows[16];
#pragma GCC unroll 16
            for (int j = 0; j < 16; ++j)
                rows[j] = from[j] ? _mm512_loadu_si512(from[j] + s * 32) : _mm512_setzero_si512();
            transpose16(rows);
            std::uint16_t* to = keys + (kt * steps + s) * 2 * 512;
#pragma GCC unroll 4
            for (int p = 0; p < 16; ++p) {
                __m512i first, rest;
                halfParts(_mm512_cvtph_ps(_mm512_castsi512_si256(rows[p])),
                    _mm512_cvtph_ps(_mm512_extracti64x4_epi64(rows[p], 1)), first, rest);
                _mm512_store_si512(to + p * 32, first);
                _mm512_store_si512(to + 512 + p * 32, rest);
            }
        }
    }
    // Values: [key step][16 values of the head][part][16 pairs of keys][16 x 2].
    std::uint16_t* const values = valueRoom.at(keySteps * chunks * 2 * 512);
    // Lanes 0 ... 15 of one key then of the next, into pairs.
    const __m512i pairs = _mm512_set_epi16(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8, 23, 7, 22, 6,
        21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    prefetch(0, 32, true);
    for (std::int64_t k = 0; k < keySteps; ++k) {
        prefetch((k + 1) * 32, 32, true);
        for (int i = 0; i < 16; ++i) {
            const std::int64_t j = k * 32 + 2 * i;
            const std::uint16_t* even = j < most ? positions.at(j, true) : nullptr;
            const std::uint16_t* odd = j + 1 < most ? positions.at(j + 1, true) : nullptr;
            for (std::int64_t c = 0; c < chunks; ++c) {
                __m512i first, rest;
                halfParts(even ? halves(even + c * 16) : _mm512_setzero_ps(),
                    odd ? halves(odd + c * 16) : _mm512_setzero_ps(), first, rest);
                std::uint16_t* to = values + ((k * chunks + c) * 2 * 512) + i * 32;
                _mm512_store_si512(to, _mm512_permutexvar_epi16(pairs, first));
                _mm512_store_si512(to + 512, _mm512_permutexvar_epi16(pairs, rest));
            }
        }
    }
    // Queries: [step][part][16 queries][32 values of the head].
    std::uint16_t* const split = queryRoom.at(steps * 3 * 512);
    float* const block = scoreRoom.at(16 * stride);
    // Weights: [key step][part][16 queries][32 keys].
    std::uint16_t* const weights = weightRoom.at(keySteps * 3 * 512);
    float* const sums = outRoom.at(16 * widest);
    const __m512 factor = _mm512_set1_ps(scale);
    configure();
    // Tiles of 16 positions of one query head of the group, so that a
    // tile's results lie a uniform stride apart; a count that is no whole
    // number of positions takes its queries in order, as one head.
    const std::int64_t heads = count % group == 0 ? group : 1;
    const std::int64_t perHead = count / heads;
    // How far apart a tile's rows of results lie, where that is the same for
    // all (0 where not).
    const std::int64_t uniform = heads == group ? queryStride : queryStride == group * dim ? dim : 0;
    for (std::int64_t tile = 0; tile < heads * ((perHead + 15) / 16); ++tile) {
        const std::int64_t head = tile / ((perHead + 15) / 16);
        const std::int64_t p0 = (tile % ((perHead + 15) / 16)) * 16;
        const int n = int(smaller(16, perHead - p0));
        // Query of row r of the tile.
        const auto index = [&](std::int64_t r) { return (p0 + r) * heads + head; };
        const bool first = tile == 0;
        std::int64_t reach = 0;
        for (int i = 0; i < n; ++i)
            reach = seen[index(i)] > reach ? seen[index(i)] : reach;
        const std::int64_t stepsHere = (reach + 31) / 32;
        const std::int64_t tilesHere = 2 * stepsHere;
        for (int i = 0; i < 16; ++i) {
            for (std::int64_t s = 0; s < steps; ++s) {
                __m512i parts[3] = { _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512() };
                if (i < n) {
                    const float* query = queries + row(index(i)) + s * 32;
                    truncatedParts(_mm512_loadu_ps(query), _mm512_loadu_ps(query + 16), parts);
                } else if (!first) {
                    continue; // zero since the first tile
                }
                for (int part = 0; part < 3; ++part)
                    _mm512_store_si512(split + (s * 3 + part) * 512 + i * 32, parts[part]);
            }
        }
        // Scores, queries by keys, three key tiles at a time.
        for (std::int64_t t = 0; t < tilesHere; t += 3) {
            threeTileSums(smaller(3, tilesHere - t), steps, split, 3 * 512, keys + t * steps * 2 * 512, 2 * 512,
                steps * 2 * 512, block + t * 16, stride);
        }
        // Each query's softmax along its row, zero past the keys it sees;
        // the weights divided, split and placed as the left operand.
        for (int i = 0; i < 16; ++i) {
            if (i >= n) {
                for (std::int64_t k = 0; k < stepsHere; ++k) {
                    for (int part = 0; part < 3; ++part)
                        _mm512_store_si512(weights + (k * 3 + part) * 512 + i * 32, _mm512_setzero_si512());
                }
                continue;
            }
            const std::int64_t sees = seen[index(i)];
            float* row = block + i * stride;
            __m512 top = _mm512_set1_ps(-__builtin_inff());
            for (std::int64_t j = 0; j < sees; j += 16) {
                const __mmask16 m = below(sees - j);
                top = _mm512_mask_max_ps(top, m, top, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, row + j), factor));
            }
            const __m512 peak = _mm512_set1_ps(_mm512_reduce_max_ps(top));
            __m512 total = _mm512_setzero_ps();
            for (std::int64_t j = 0; j < stepsHere * 32; j += 16) {
                const __m512 e = _mm512_maskz_mov_ps(
                    below(sees - j), exp(_mm512_sub_ps(_mm512_mul_ps(_mm512_load_ps(row + j), factor), peak)));
                _mm512_store_ps(row + j, e);
                total = _mm512_add_ps(total, e);
            }
            const __m512 sum = _mm512_set1_ps(_mm512_reduce_add_ps(total));
            for (std::int64_t k = 0; k < stepsHere; ++k) {
                __m512i parts[3];
                truncatedParts(_mm512_div_ps(_mm512_load_ps(row + k * 32), sum),
                    _mm512_div_ps(_mm512_load_ps(row + k * 32 + 16), sum), parts);
                for (int part = 0; part < 3; ++part)
                    _mm512_store_si512(weights + (k * 3 + part) * 512 + i * 32, parts[part]);
            }
        }
        // The weighted sum, three tiles of 16 values of the head at a time:
        // a whole tile of queries straight into `out`.
        float* const to = n == 16 && uniform > 0 ? out + row(index(0)) : sums;
        const std::int64_t toStride = to == sums ? dim : uniform;
        for (std::int64_t c = 0; c < chunks; c += 3) {
            threeTileSums(smaller(3, chunks - c), stepsHere, weights, 3 * 512, values + c * 2 * 512, chunks * 2 * 512,
                2 * 512, to + c * 16, toStride);
        }
        if (to == sums) {
            for (int i = 0; i < n; ++i) {
                for (std::int64_t d = 0; d < dim; d += 16)
                    _mm512_storeu_ps(out + row(index(i)) + d, _mm512_load_ps(sums + i * dim + d));
            }
        }
    }
    _tile_release();
    (void)scores;
}

#undef VELTRIN_SIX

} // namespace attention

// splitPosition for a tile's first `count` positions at once: each
// position's parts as 16 words (pairs of columns), then per part the tile's
// 16 x 16 words transposed and stored a whole row at a time.
void splitTile(const float* x, std::int64_t columns, int count, std::int64_t steps, int bits, std::int64_t tile,
    std::uint16_t* parts)
{
    alignas(64) std::uint32_t held[3][16][16]; // [part][position][pair]
    for (std::int64_t s = 0; s < steps; ++s) {
        for (int n = 0; n < 16; ++n) {
            __m512i split[3] = { _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512() };
            if (n < count)
                stepParts(x + n * columns + s * 32, bits, split);
            for (int part = 0; part < 3; ++part)
                _mm512_store_si512(held[part][n], split[part]);
        }
        std::uint16_t* to = parts + (tile * steps + s) * 3 * 512;
        for (int part = 0; part < 3; ++part) {
            __m512i r[16];
#pragma GCC unroll 16
            for (int n = 0; n < 16; ++n)
                r[n] = _mm512_load_si512(held[part][n]);
            transpose16(r);
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i)
                _mm512_store_si512(to + part * 512 + i * 32, r[i]);
        }
    }
}

void packedOrTiled(
    const PackedRows& w, const PreparedInput& in, std::int64_t begin, std::int64_t end, float* y, std::int64_t yStride)
{
    if (!in.tiled)
        vectorProduct(w, in, begin, end, y, yStride);
    else if (w.bits == 4)
        tiledProduct<4>(w, in, begin, end, y, yStride);
    else
        tiledProduct<8>(w, in, begin, end, y, yStride);
}

} // namespace

Kernels amx()
{
    Kernels k = avx512();
    vectorProduct = k.packed;
    vectorAttend = k.attend;
    k.attend = attention::attend;
    k.isa = Isa::amx;
    k.packed = packedOrTiled;
    // From 6 positions the unit is faster than the vector build: 6 or 7
    // positions on 2 threads take 10-35 % less time, 4 take about as long.
    k.tiledFrom = 6;
    k.attentionPositions = 64;
    k.splitPosition = splitPosition;
    k.splitTile = splitTile;
    return k;
}

} // namespace veltrin::platform::lm::vector
