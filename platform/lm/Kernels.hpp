#pragma once
// The inner loops of a decoder pass, each built three times: for AVX-512,
// for AVX2 with FMA and F16C, and as plain scalar code (the fallback, and the
// reference the vector builds are tested against); and a fourth that runs
// products of many positions on the matrix unit (AMX), those of one position
// as the fifth does, and the rest as the AVX-512 build; and a fifth, the
// AVX-512 build with 16-bit integer products for long prefills and 8-bit
// ones for passes of one position (VNNI); and a sixth, the AVX2 build with
// 16-bit integer products for long prefills and 8-bit ones for passes of
// one position. kernels() picks the widest build the processor runs, once:
// the matrix unit, then the integer products, then AVX-512, then AVX2 with
// integer products.
//
// Contract
// - The packed product works on tiles of four rows by up to five positions
//   (two by four for AVX2) held in registers: each word is unpacked and
//   scaled once per tile and each input value read once per tile. A tile of
//   positions meets every row of a block of 64 while its inputs stay in the
//   first-level cache and the block's words in the second, so a pass of 25
//   positions reads the weights from memory once. The biases enter as
//   bias x (the sum of the group's inputs).
// - Products of `broadcastFrom` positions or more instead unpack each panel
//   of rows (32 on AVX-512, 16 on AVX2) once into fp32 and broadcast every
//   input value to it, a tile of positions at a time (inputs laid out for
//   broadcasting). AVX2's panel holds the weights whole (q x scale + bias,
//   rounded once) and leaves the groups' sums of the inputs unused.
// - Its inputs are laid out for the kernel's lanes first (prepare()); scales
//   and biases are fp32, converted once at load and padded (PackedRows).
// - On the matrix unit (`tiled` inputs, for products of at least
//   `tiledFrom` positions over groups of a multiple of 32 columns): each
//   input value is held as three bfloat16 parts whose sum is the value
//   exactly, and the stored integers are exact in bfloat16, so every product
//   is exact and the sums are fp32 as in the vector builds; only the order of
//   the additions differs.
// - With 16-bit integer products (`fixed` inputs, for products of at least
//   `fixedFrom` positions over 4-bit rows in groups of at most 1,024
//   columns): each input value is rounded to 16-bit fixed point, the
//   largest magnitude of its group at 32767 (an error of at most half a
//   step, 1/65534 of that magnitude: for the values within a thirtieth of
//   their group's largest, less than the half-precision rounding that the
//   cached keys and values get); every product of the stored integers and
//   those values is then exact, and each group's sum meets its scale in
//   fp32. The biases meet the sums of the values as given. A group holding
//   an infinity or no number gives results of no number.
// - With 8-bit integer products (`bytes` inputs, for a product of one
//   position over 4-bit rows in groups of whole words): each input value is
//   rounded to fixed point as above, the largest magnitude of its group at
//   32512, and held as a high and a low signed byte (the value 256 x high +
//   low), an error of at most half a step (1/65024 of that magnitude). One
//   instruction sums four products of the stored integers and bytes in 32
//   bits exactly, so a lane's sum over a chunk of words (below 2^24) is
//   exact, and meets the scales in fp32. The biases meet the sums of the
//   values as given. A group holding an infinity or no number gives results
//   of no number.
// - Half precision conversions round to nearest even, as the processor's own
//   conversion does, in every build.
// - Plain functions of their arguments; any thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace veltrin::platform::lm {

enum class Isa { scalar, avx2, avx512, amx, vnni, avx2Fixed };

// The packed rows of one linear layer as the product reads them.
struct PackedRows {
    const std::uint32_t* words = nullptr; // [rows, wordsPerRow], 32 / bits values a word, lowest bits first
    const float* scales = nullptr; // [rows, groupStride], zero past `groups`
    const float* biases = nullptr; // [rows, groupStride], zero past `groups`
    // For each chunk of `lanes` words of a row: the group of its first word,
    // and then for each lane the group of that lane's word less that first.
    const std::int32_t* chunkGroups = nullptr; // [chunks]
    const std::int32_t* laneGroups = nullptr; // [chunks, lanes]
    std::int64_t wordsPerRow = 0;
    std::int64_t groups = 0; // per row
    // `groups` rounded up to 16; the arrays hold 16 more values past the last
    // row, as a chunk's scales are read 16 at a time.
    std::int64_t groupStride = 0;
    int bits = 4;
    // The scales and biases as stored ([rows, groups] of half values, or of
    // bfloat16 ones with `bfloat16`), for a product that reads them so.
    const std::uint16_t* storedScales = nullptr;
    const std::uint16_t* storedBiases = nullptr;
    bool bfloat16 = false;
};

// Memory that starts on a cache line (64 bytes): the matrix unit loads its
// tiles 64 bytes a row, and a row across two lines costs two reads.
template <class T> struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U> CacheLineAllocator(const CacheLineAllocator<U>&) noexcept { }
    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* data, std::size_t) noexcept { ::operator delete(data, std::align_val_t(64)); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};
template <class T> using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

// A product's inputs laid out for one kernel: per position, for each chunk of
// `lanes` words, value j of every lane's word before value j + 1 of any
// (zero past the row); and per position the sum of each group's inputs.
//
// Laid out for the matrix unit (`tiled`), positions go in tiles of 16 and
// columns in steps of 32: `parts` holds, per tile, step and part, 16 rows of
// 16 positions by 2 columns (the unit's pairs), and `sums` per tile and group
// the sums of the tile's 16 positions. The last tile's room past the last
// position is left as it was (it meets no result).
//
// Laid out for broadcasting (`broadcast`, products of at least
// `broadcastFrom` positions), positions go in tiles (positionTile), and a
// tile holds, value by value in the order above and then group by group,
// each value (or group's sum) of its positions side by side: value k of
// position first + j at values[first x stride + k x count + j]; `sums` is
// then empty.
//
// Laid out in fixed point (`fixed`), positions go in tiles (positionTile, of
// at most `fixedTile`), and `parts` holds a tile's 16-bit values in
// pairs of columns, each pair (two values, the first in the low half of 32
// bits) of its positions side by side: pair s of position first + j at
// 32-bit word first x columns / 2 + s x count + j; `values` and `sums` hold
// each group's scale (the value of one step) and the sum of its values as
// given, group g of position first + j at first x groupStride + g x count + j.
//
// Laid out as bytes (`bytes`, one position), `parts` holds per chunk of
// `lanes` words 4 x 4 x lanes bytes: the high bytes of the values at the
// chunk's even columns, in order, those at its odd columns, then the low
// bytes of the even and of the odd (the even ones are the low halves of
// each stored byte of the lane's words, the odd ones the high); `values`
// holds per chunk the step of each lane's group (zero past the row), and
// `sums` each group's sum of its values as given, zero past `groups`.
struct PreparedInput {
    CacheLineVector<float> values;
    CacheLineVector<float> sums;
    CacheLineVector<std::uint16_t> parts;
    std::int64_t positions = 0;
    std::int64_t stride = 0; // floats a position takes in `values`
    bool tiled = false;
    bool broadcast = false;
    bool fixed = false;
    bool bytes = false;
};

// The tile of positions `p` lies in, of a product of `positions` laid out
// for broadcasting: the fewest tiles of at most `widest`, as even as they go
// (25 by 12 as 9, 8 and 8), the larger first.
struct PositionTile {
    std::int64_t first, count;
};
[[nodiscard]] inline std::int64_t positionTiles(std::int64_t positions, std::int64_t widest)
{
    return (positions + widest - 1) / widest;
}
// Tile `index` of them.
[[nodiscard]] inline PositionTile positionTileAt(std::int64_t positions, std::int64_t widest, std::int64_t index)
{
    const std::int64_t tiles = positionTiles(positions, widest);
    const std::int64_t size = positions / tiles;
    const std::int64_t larger = positions % tiles; // the tiles of size + 1
    if (index < larger)
        return { index * (size + 1), size + 1 };
    return { larger * (size + 1) + (index - larger) * size, size };
}
[[nodiscard]] inline PositionTile positionTile(std::int64_t positions, std::int64_t widest, std::int64_t p)
{
    const std::int64_t tiles = positionTiles(positions, widest);
    const std::int64_t size = positions / tiles;
    const std::int64_t split = positions % tiles * (size + 1);
    return positionTileAt(positions, widest, p < split ? p / (size + 1) : positions % tiles + (p - split) / size);
}

// The keys and values of consecutive cached positions of one key-value head,
// `dim` half-precision values each, position after position.
struct HeadSpan {
    const std::uint16_t* keys = nullptr;
    const std::uint16_t* values = nullptr;
    std::int64_t count = 0;
};

struct Kernels {
    Isa isa = Isa::scalar;
    int lanes = 1; // words one chunk holds
    // y[p * yStride + r] = row r of the weights . input p, for r in [begin, end).
    void (*packed)(const PackedRows& rows, const PreparedInput& input, std::int64_t begin, std::int64_t end, float* y,
        std::int64_t yStride)
        = nullptr;
    float (*dot)(const float* a, const float* b, std::int64_t n) = nullptr;
    float (*dotHalf)(const float* a, const std::uint16_t* b, std::int64_t n) = nullptr;
    // out[i] += weight * values[i]
    void (*addHalf)(float weight, const std::uint16_t* values, float* out, std::int64_t n) = nullptr;
    void (*toHalf)(const float* from, std::uint16_t* to, std::int64_t n) = nullptr;
    // Causal attention of `count` queries (`dim` floats each) sharing one
    // key-value head, `group` to a position: query i at queries +
    // (i / group) x stride + (i % group) x dim, and its result at the same
    // place in `out` (stride group x dim: one after the other). Query i
    // attends to the first seen[i] (at least 1) positions of `spans` taken
    // in order, its scores scaled by `scale` and softmaxed. `scores` is room
    // for count x max(seen) floats. With `logSums`, logSums[i] is the log of
    // the sum of e^score over query i's scores (its largest plus the log of
    // the softmax's divisor): what weighs the results of attentions over
    // parts of the positions against each other.
    void (*attend)(const float* queries, std::int64_t count, std::int64_t group, std::int64_t stride,
        const std::int64_t* seen, const HeadSpan* spans, int spanCount, std::int64_t dim, float scale, float* scores,
        float* out, float* logSums)
        = nullptr;
    // out[i] = x[i] x f x weight[i], f = 1 / sqrt(the mean of the squares
    // of x + eps), the squares summed in double; out may be x.
    void (*rmsNorm)(const float* x, const float* weight, std::int64_t n, double eps, float* out) = nullptr;
    // gate[i] = silu(gate[i]) x up[i], silu(g) = g / (1 + e^-g).
    void (*silu)(float* gate, const float* up, std::int64_t n) = nullptr;
    // Products of this many positions or more take their inputs laid out
    // for broadcasting, in tiles of at most `broadcastTile`; 0 for none.
    std::int64_t broadcastFrom = 0;
    std::int64_t broadcastTile = 0;
    // With a matrix unit: products of this many positions or more run on it
    // where the rows' groups allow; 0 without one.
    std::int64_t tiledFrom = 0;
    // With 16-bit integer products: products of this many positions or more
    // take their inputs in fixed point where the rows allow, in tiles of at
    // most `fixedTile`; 0 without.
    std::int64_t fixedFrom = 0;
    std::int64_t fixedTile = 0;
    // With 8-bit integer products: a product of one position takes its
    // inputs as bytes where the rows allow.
    bool bytesOfOne = false;
    // With them: one position's `columns` values from x as bytes, `lanes`
    // words a chunk, and its groups' sums (the layout PreparedInput
    // describes for `bytes` inputs, the sums up to the last group).
    void (*bytesPosition)(const float* x, std::int64_t columns, std::int64_t groupSize, std::int8_t* parts,
        float* laneSteps, float* groupSums)
        = nullptr;
    // The positions of a pass one call of `attend` should take at most: the
    // matrix unit's lays the keys and values out once a call, for all of them.
    std::int64_t attentionPositions = 8;
    // With 16-bit integer products: one position's `columns` values from x
    // in fixed point, its pairs 32 bits each `count` pairs apart from
    // `pairs` on, and its groups' steps `count` apart from `steps` on (the
    // layout PreparedInput describes for `fixed` inputs, from a position's
    // first).
    void (*fixedPosition)(const float* x, std::int64_t columns, std::int64_t groupSize, std::int64_t count,
        std::uint16_t* pairs, float* steps)
        = nullptr;
    // With a matrix unit: one position's inputs (`columns` values from x) in
    // its three bfloat16 parts, into `parts` at the layout PreparedInput
    // describes for `tiled` inputs (`steps` steps of 32 columns a tile).
    void (*splitPosition)(const float* x, std::int64_t steps, int bits, std::int64_t position, std::uint16_t* parts)
        = nullptr;
    // With a matrix unit: as splitPosition, the first `count` (1 ... 16)
    // positions of tile `tile` at once (from x, `steps` x 32 values each,
    // `columns` apart), writing the whole tile's rows.
    void (*splitTile)(const float* x, std::int64_t columns, int count, std::int64_t steps, int bits, std::int64_t tile,
        std::uint16_t* parts)
        = nullptr;
};

// Whether a product of `positions` over `rows` runs on the matrix unit.
[[nodiscard]] bool tiled(const Kernels& kernels, const PackedRows& rows, std::int64_t positions);

// Whether a product of `positions` over `rows` takes its inputs in fixed point.
[[nodiscard]] bool fixedPoint(const Kernels& kernels, const PackedRows& rows, std::int64_t positions);

// Whether a product of `positions` over `rows` takes its inputs as bytes.
[[nodiscard]] bool inBytes(const Kernels& kernels, const PackedRows& rows, std::int64_t positions);

// The widest build this processor runs.
[[nodiscard]] const Kernels& kernels();
// A given build; null when this processor cannot run it.
[[nodiscard]] const Kernels* kernels(Isa isa);

// Sizes `out` for `positions` inputs to rows of `rows`' shape.
void shapeInput(const Kernels& kernels, const PackedRows& rows, std::int64_t positions, PreparedInput& out);
// Lays out inputs [begin, end) of `x` (row-major, `columns` values each) in a
// shaped `out`, for `kernels`' lanes; different ranges may run at once.
void prepareRange(const Kernels& kernels, const PackedRows& rows, std::int64_t columns, const float* x,
    std::int64_t begin, std::int64_t end, PreparedInput& out);

// The column of a step of 32 that value `index` of a tile's row holds: for
// 4 bits the low halves of the step's 16 bytes, then their high halves.
[[nodiscard]] inline int tiledColumn(int index, int bits)
{
    if (bits == 8)
        return index;
    return index < 16 ? 2 * index : 2 * (index - 16) + 1;
}

// Three bfloat16 values whose sum is `value` exactly (for any value whose
// last part is no subnormal): each the rest rounded to nearest even; the
// rest after a part is exact in fp32, and after two it fits in one bfloat16.
inline void splitBfloat16(float value, std::uint16_t parts[3])
{
    for (int i = 0; i < 3; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        const auto part = std::uint16_t((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
        parts[i] = part;
        value -= std::bit_cast<float>(std::uint32_t(part) << 16);
    }
}

// Half precision, rounded to nearest even, and back.
[[nodiscard]] std::uint16_t toHalf(float value);
[[nodiscard]] float fromHalf(std::uint16_t half);

} // namespace veltrin::platform::lm
