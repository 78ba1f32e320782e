#include "platform/lm/Decoder.hpp"

#include "platform/lm/LoadError.hpp"
#include "platform/lm/QuantizedLinear.hpp"
#include "platform/lm/SafeTensors.hpp"

#include "platform/lm/ThreadChoice.hpp"
#include "platform/lm/WorkerPool.hpp"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

namespace veltrin::platform::lm {

namespace {

[[noreturn]] void refuse(const std::string& reason)
{
    throw LoadError("weights: " + reason);
}

std::string describe(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Stored floats as fp32 values of their own.
std::vector<float> floats(const TensorView& view)
{
    const std::size_t count = view.bytes / sizeOf(view.dtype);
    std::vector<float> values(count);
    if (view.dtype == Dtype::f32) {
        std::memcpy(values.data(), view.data, count * sizeof(float));
        return values;
    }
    const auto* stored = reinterpret_cast<const std::uint16_t*>(view.data);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = toFloat(stored[i], view.dtype);
    return values;
}

struct Linear {
    QuantizedLinear packed;
    std::vector<float> dense; // [out, in], when stored as plain floats
    std::int64_t out = 0;
    std::int64_t in = 0;

    [[nodiscard]] bool isDense() const { return !dense.empty(); }
    void row(std::int64_t index, float* target) const
    {
        if (isDense())
            std::copy_n(dense.data() + index * in, in, target);
        else
            packed.dequantizeRow(index, target);
    }
    [[nodiscard]] std::int64_t bytes() const
    {
        return isDense() ? out * in * std::int64_t(sizeof(float)) : packed.storedBytes();
    }
};

struct Layer {
    std::vector<float> inputNorm, postNorm, qNorm, kNorm;
    Linear q, k, v, o, gate, up, down;
};

// Takes tensors by name and remembers which were taken.
class Taker {
public:
    Taker(const SafeTensors& tensors, const DecoderConfig& config, const Kernels& kernels)
        : m_tensors(tensors)
        , m_config(config)
        , m_kernels(kernels)
    {
    }

    [[nodiscard]] bool has(const std::string& name) const { return m_tensors.find(name) != nullptr; }

    const TensorView& take(const std::string& name, const std::vector<std::int64_t>& shape, std::set<Dtype> dtypes)
    {
        const TensorView* view = m_tensors.find(name);
        if (!view)
            refuse(name + " is missing");
        if (view->shape != shape)
            refuse(name + " has the shape " + describe(view->shape) + ", not " + describe(shape));
        if (!dtypes.count(view->dtype))
            refuse(name + " has an unexpected dtype");
        m_taken.insert(name);
        return *view;
    }

    std::vector<float> vector(const std::string& name, std::int64_t length)
    {
        return floats(take(name + ".weight", { length }, { Dtype::f16, Dtype::bf16, Dtype::f32 }));
    }

    Linear linear(const std::string& path, std::int64_t out, std::int64_t in, bool products = true)
    {
        Linear linear;
        linear.out = out;
        linear.in = in;
        const auto quantization = m_config.quantizationOf(path);
        if (!quantization) {
            linear.dense = floats(take(path + ".weight", { out, in }, { Dtype::f16, Dtype::bf16, Dtype::f32 }));
            return linear;
        }
        const int group = quantization->groupSize;
        const int bits = quantization->bits;
        if (in % group != 0)
            refuse(path + ": its inputs are not a whole number of groups");
        const auto& words = take(path + ".weight", { out, in * bits / 32 }, { Dtype::u32 });
        const auto& scales = take(path + ".scales", { out, in / group }, { Dtype::f16, Dtype::bf16 });
        const auto& biases = take(path + ".biases", { out, in / group }, { scales.dtype });
        linear.packed = QuantizedLinear(reinterpret_cast<const std::uint32_t*>(words.data), scales.data, biases.data,
            scales.dtype, out, in, group, bits, products, m_kernels);
        return linear;
    }

    void checkAllTaken() const
    {
        for (const auto& [name, view] : m_tensors.tensors()) {
            if (!m_taken.count(name))
                refuse(name + " is not used by the decoder");
        }
    }

private:
    const SafeTensors& m_tensors;
    const DecoderConfig& m_config;
    const Kernels& m_kernels;
    std::set<std::string> m_taken;
};

// Keys or values of every layer and key-value head: [layers, kv heads,
// positions, head_dim] in half precision, `positions` the room for each
// head. Left uninitialised, so room never written costs no memory.
// A stored segment's blocks may point into a read-only mapping of a kept
// cache file, which they keep alive.
struct Block {
    std::shared_ptr<std::uint16_t> data;
    std::int64_t positions = 0;
};

std::int64_t values(const DecoderConfig& c, std::int64_t positions)
{
    return c.layers * c.keyValueHeads * positions * c.headDim;
}

// Blocks that caches let go of, handed out again to the next cache that asks
// for one of the same size. A cache's positions lie far apart in its block
// (each head has room for all of them), so a fresh block costs a page fault
// for every few positions each head writes, a few thousand for every
// formatted take; a block given back keeps its pages. At most `most` wait.
class Spares : public std::enable_shared_from_this<Spares> {
public:
    Spares() { m_waiting.reserve(most + 1); }

    Block take(const DecoderConfig& c, std::int64_t positions)
    {
        const auto count = std::size_t(std::max<std::int64_t>(1, values(c, positions)));
        std::uint16_t* data = nullptr;
        {
            const std::lock_guard lock(m_lock);
            const auto found = std::find_if(
                m_waiting.begin(), m_waiting.end(), [count](const Spare& spare) { return spare.count == count; });
            if (found != m_waiting.end()) {
                data = found->data;
                m_waiting.erase(found);
            }
        }
        if (!data)
            data = new std::uint16_t[count];
        return { std::shared_ptr<std::uint16_t>(data,
                     [spares = weak_from_this(), count](std::uint16_t* data) {
                         if (const auto alive = spares.lock())
                             alive->give(data, count);
                         else
                             delete[] data;
                     }),
            positions };
    }

    ~Spares()
    {
        for (const Spare& spare : m_waiting)
            delete[] spare.data;
    }

private:
    struct Spare {
        std::uint16_t* data;
        std::size_t count;
    };
    static constexpr std::size_t most = 4;

    // Called from a block's deleter: never allocates (room for one more
    // than may wait is made at once).
    void give(std::uint16_t* data, std::size_t count)
    {
        std::uint16_t* dropped = nullptr;
        {
            const std::lock_guard lock(m_lock);
            m_waiting.push_back({ data, count });
            if (m_waiting.size() > most) {
                dropped = m_waiting.front().data;
                m_waiting.erase(m_waiting.begin());
            }
        }
        delete[] dropped;
    }

    std::mutex m_lock;
    std::vector<Spare> m_waiting;
};

} // namespace

struct Decoder::Weights {
    const Kernels* kernels = nullptr;
    DecoderConfig config;
    SafeTensors tensors;
    Linear embedding;
    std::vector<Layer> layers;
    std::vector<float> norm;
    Linear head; // unused when the embedding is tied
    bool qkNorm = false;
    std::vector<double> inverseFrequencies;
    std::shared_ptr<Spares> spares = std::make_shared<Spares>();

    [[nodiscard]] const Linear& output() const { return config.tiedEmbeddings ? embedding : head; }
};

namespace {

// A kept cache file: this header, then the keys and the values of every
// held position as the segment lays them out, in this machine's byte order.
struct KeptHeader {
    char magic[8]; // "VLTKV\0\0\0"
    std::uint32_t format;
    std::uint32_t byteOrder; // 0x01020304 as written
    std::int64_t layers, keyValueHeads, headDim, positions;
    std::uint64_t checksum; // of everything after the header
    std::uint8_t key[32];
    std::uint8_t padding[40];
};
static_assert(sizeof(KeptHeader) == 128);
constexpr char keptMagic[8] = { 'V', 'L', 'T', 'K', 'V', 0, 0, 0 };
constexpr std::uint32_t keptFormat = 1;

// A fast checksum against damage (not against an adversary: the file is
// the user's own cache): four independent multiply-rotate lanes over 32-byte
// blocks, fed in pieces of any size.
class Checksum {
public:
    void add(const std::byte* data, std::size_t size)
    {
        m_size += size;
        if (m_held > 0) {
            const std::size_t taken = std::min(size, sizeof m_block - m_held);
            std::memcpy(m_block + m_held, data, taken);
            m_held += taken;
            data += taken;
            size -= taken;
            if (m_held < sizeof m_block)
                return;
            mix(m_block);
            m_held = 0;
        }
        for (; size >= sizeof m_block; data += sizeof m_block, size -= sizeof m_block)
            mix(data);
        std::memcpy(m_block, data, size);
        m_held = size;
    }
    [[nodiscard]] std::uint64_t value() const
    {
        std::uint64_t hash = m_size;
        for (const std::uint64_t lane : m_lanes)
            hash = std::rotl(hash ^ lane, 27) * prime;
        for (std::size_t i = 0; i < m_held; ++i)
            hash = std::rotl(hash ^ std::uint64_t(m_block[i]), 11) * prime;
        return hash ^ (hash >> 29);
    }

private:
    void mix(const std::byte* block)
    {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t word;
            std::memcpy(&word, block + 8 * i, 8);
            m_lanes[i] = std::rotl(m_lanes[i] ^ (word * prime), 31) * prime;
        }
    }

    static constexpr std::uint64_t prime = 0x9e3779b185ebca87ull;
    std::uint64_t m_lanes[4] = { 1, 2, 3, 4 };
    std::byte m_block[32] {};
    std::size_t m_held = 0;
    std::uint64_t m_size = 0;
};

// Positions [first, length) held in `keys` and `values` (from their start),
// after those of `earlier` (positions [0, first)).
struct Segment {
    Block keys, values;
    std::int64_t first = 0;
    std::int64_t length = 0;
    std::shared_ptr<const Segment> earlier;
    int depth = 1; // segments in the chain, this one included
};

// The most runs of consecutive positions a cache's positions lie in: its
// segments' and its own.
constexpr int mostSpans = 4;

// The positions a part of a one-position pass's attention takes at most.
// Each part starts its reads afresh: in runs side by side after 964 held
// positions, parts of 256 decoded 2-11 % more tokens a second than parts of
// 128 on 2 processors (from 2 % fewer to 7 % more on 15), parts of 64 5-19 %
// fewer than those of 128 on 2, and one part a key-value head up to 12 %
// fewer than parts of 256 on 15.
constexpr std::int64_t attentionPart = 256;

// The `count` spans from `spans` without their first `skip` positions, in
// place; returns how many are left.
int after(HeadSpan* spans, int count, std::int64_t skip, std::int64_t dim)
{
    int left = 0;
    for (int s = 0; s < count; ++s) {
        HeadSpan span = spans[s];
        if (skip >= span.count) {
            skip -= span.count;
            continue;
        }
        span.keys += skip * dim;
        span.values += skip * dim;
        span.count -= skip;
        skip = 0;
        spans[left++] = span;
    }
    return left;
}

class KVCache final : public Cache {
public:
    KVCache(const DecoderConfig& config, std::int64_t capacity, std::shared_ptr<Spares> spares)
        : m_config(config)
        , m_capacity(capacity)
        , m_spares(std::move(spares))
    {
    }

    // A cache whose held positions are `segment`.
    KVCache(const DecoderConfig& config, std::int64_t capacity, std::shared_ptr<Spares> spares,
        std::shared_ptr<const Segment> segment)
        : m_config(config)
        , m_capacity(capacity)
        , m_spares(std::move(spares))
        , m_base(std::move(segment))
        , m_baseLength(m_base->length)
    {
    }

    // Positions held, keys then values, as KeptHeader's payload lays them
    // out; false when a write failed.
    bool write(QIODevice& to, Checksum& sum) const
    {
        const auto bytes = std::size_t(m_config.headDim) * sizeof(std::uint16_t);
        for (const bool values : { false, true }) {
            for (std::int64_t l = 0; l < m_config.layers; ++l) {
                for (std::int64_t h = 0; h < m_config.keyValueHeads; ++h) {
                    for (std::int64_t p = 0; p < length(); ++p) {
                        const auto* data = reinterpret_cast<const std::byte*>(at(values, l, h, p));
                        sum.add(data, bytes);
                        if (to.write(reinterpret_cast<const char*>(data), qint64(bytes)) != qint64(bytes))
                            return false;
                    }
                }
            }
        }
        return true;
    }

    [[nodiscard]] std::unique_ptr<Cache> copy() const override
    {
        freeze();
        auto copied = std::make_unique<KVCache>(m_config, m_capacity, m_spares);
        copied->m_base = m_base;
        copied->m_baseLength = m_baseLength;
        return copied;
    }
    [[nodiscard]] std::int64_t length() const override { return m_baseLength + m_ownLength; }
    [[nodiscard]] std::int64_t capacity() const override { return m_capacity; }
    void truncate(std::int64_t length) override
    {
        if (length < 0 || length >= this->length())
            return;
        if (length >= m_baseLength) {
            m_ownLength = length - m_baseLength;
            return;
        }
        m_baseLength = length;
        m_ownLength = 0;
        m_own = {};
    }

    // Makes room for `count` positions after the held ones.
    void reserve(std::int64_t count)
    {
        if (length() + count > m_capacity)
            throw std::length_error("the run would overrun the cache");
        if (m_own.keys.data)
            return;
        m_own.keys = m_spares->take(m_config, m_capacity - m_baseLength);
        m_own.values = m_spares->take(m_config, m_capacity - m_baseLength);
    }

    // Position `position` (of all held and being written) of one layer and
    // key-value head: its keys (values with `values`), head_dim of them.
    [[nodiscard]] const std::uint16_t* at(
        bool values, std::int64_t layer, std::int64_t head, std::int64_t position) const
    {
        if (position < m_baseLength) {
            const Segment* s = m_base.get();
            while (position < s->first)
                s = s->earlier.get();
            return place(values ? s->values : s->keys, layer, head, position - s->first);
        }
        return place(values ? m_own.values : m_own.keys, layer, head, position - m_baseLength);
    }
    // Where the pass writes its position `index` (after the held ones).
    [[nodiscard]] std::uint16_t* slot(bool values, std::int64_t layer, std::int64_t head, std::int64_t index)
    {
        return place(values ? m_own.values : m_own.keys, layer, head, m_ownLength + index);
    }

    void advance(std::int64_t count) { m_ownLength += count; }

    // The first `count` positions (of all held and being written) of one
    // layer and key-value head, as at most two runs of consecutive ones.
    int spans(std::int64_t layer, std::int64_t head, std::int64_t count, HeadSpan* out) const
    {
        // Newest first, each segment's positions up to where a newer one
        // (or a truncation) begins.
        HeadSpan runs[mostSpans];
        int used = 0;
        std::int64_t limit = std::min(count, m_baseLength);
        if (count > limit)
            runs[used++] = { at(false, layer, head, limit), at(true, layer, head, limit), count - limit };
        for (const Segment* s = m_base.get(); s && limit > 0; s = s->earlier.get()) {
            const std::int64_t end = std::min(limit, s->length);
            if (end > s->first)
                runs[used++] = { at(false, layer, head, s->first), at(true, layer, head, s->first), end - s->first };
            limit = std::min(limit, s->first);
        }
        std::reverse_copy(runs, runs + used, out);
        return used;
    }

private:
    std::uint16_t* place(const Block& b, std::int64_t layer, std::int64_t head, std::int64_t position) const
    {
        return b.data.get() + ((layer * m_config.keyValueHeads + head) * b.positions + position) * m_config.headDim;
    }

    // The positions held so far become a segment shared with every copy; no
    // one writes them again, so this cache goes on in storage of its own.
    // Its own positions become a segment as they lie, after those it held
    // before; a chain that would be too long is copied into one segment.
    void freeze() const
    {
        if (m_ownLength == 0)
            return;
        auto segment = std::make_shared<Segment>();
        segment->length = length();
        if (!m_base || m_base->depth + 1 < mostSpans) {
            segment->keys = m_own.keys;
            segment->values = m_own.values;
            segment->first = m_baseLength;
            if (m_base && m_baseLength > 0) {
                segment->earlier = m_base;
                segment->depth = m_base->depth + 1;
            }
        } else {
            segment->keys = m_spares->take(m_config, segment->length);
            segment->values = m_spares->take(m_config, segment->length);
            for (const bool values : { false, true }) {
                const Block& to = values ? segment->values : segment->keys;
                for (std::int64_t l = 0; l < m_config.layers; ++l) {
                    for (std::int64_t h = 0; h < m_config.keyValueHeads; ++h) {
                        for (std::int64_t p = 0; p < segment->length; ++p)
                            std::copy_n(at(values, l, h, p), m_config.headDim, place(to, l, h, p));
                    }
                }
            }
        }
        m_base = std::move(segment);
        m_baseLength = m_base->length;
        m_ownLength = 0;
        m_own = {};
    }

    const DecoderConfig& m_config;
    std::int64_t m_capacity;
    std::shared_ptr<Spares> m_spares;
    mutable std::shared_ptr<const Segment> m_base;
    mutable std::int64_t m_baseLength = 0;
    mutable Segment m_own;
    mutable std::int64_t m_ownLength = 0;
};

// For the length of a pass the calling thread, like the pool's, counts
// values below the smallest normal float as zero, in and out: subnormal
// operands cost the processor a slow path of a hundred cycles or more, and
// at 1e-38 they change no result the decoder gives.
class FlushSubnormals {
public:
    FlushSubnormals()
        : m_saved(_mm_getcsr())
    {
        _mm_setcsr(m_saved | 0x8040u);
    }
    ~FlushSubnormals() { _mm_setcsr(m_saved); }
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
    unsigned m_saved;
};

// A pass's working values: each written whole before it is read, so left
// uninitialised rather than cleared (a prefill of 900 positions clears some
// 50 MB otherwise).
template <class T> struct Uninitialised : std::allocator<T> {
    template <class U> struct rebind {
        using other = Uninitialised<U>;
    };
    template <class U, class... From> void construct(U* at, From&&... from)
    {
        if constexpr (sizeof...(From) == 0)
            ::new (static_cast<void*>(at)) U;
        else
            ::new (static_cast<void*>(at)) U(std::forward<From>(from)...);
    }
};
using Scratch = std::vector<float, Uninitialised<float>>;

// One product of a pass: y [positions, out] = x [positions, in] * W^T.
struct Product {
    const Linear* linear;
    const float* x;
    float* y;
};

} // namespace

Decoder::Decoder(std::unique_ptr<Weights> weights)
    : m_weights(std::move(weights))
{
}

Decoder::~Decoder() = default;

std::unique_ptr<Decoder> Decoder::open(const QString& folder)
{
    return open(folder, kernels());
}

std::unique_ptr<Decoder> Decoder::open(const QString& folder, const Kernels& kernels)
{
    auto weights = std::make_unique<Weights>();
    weights->kernels = &kernels;
    weights->config = DecoderConfig::read(folder);
    weights->tensors = SafeTensors::open(folder);
    const DecoderConfig& c = weights->config;
    Taker taker(weights->tensors, c, kernels);

    const std::int64_t attention = c.heads * c.headDim;
    const std::int64_t keyValues = c.keyValueHeads * c.headDim;
    weights->embedding = taker.linear("model.embed_tokens", c.vocabulary, c.hidden, c.tiedEmbeddings);
    weights->qkNorm = true;
    for (std::int64_t l = 0; l < c.layers; ++l) {
        const std::string prefix = "model.layers." + std::to_string(l) + ".self_attn.";
        weights->qkNorm = weights->qkNorm && taker.has(prefix + "q_norm.weight") && taker.has(prefix + "k_norm.weight");
    }
    for (std::int64_t l = 0; l < c.layers; ++l) {
        const std::string prefix = "model.layers." + std::to_string(l) + ".";
        Layer layer;
        layer.inputNorm = taker.vector(prefix + "input_layernorm", c.hidden);
        layer.q = taker.linear(prefix + "self_attn.q_proj", attention, c.hidden);
        layer.k = taker.linear(prefix + "self_attn.k_proj", keyValues, c.hidden);
        layer.v = taker.linear(prefix + "self_attn.v_proj", keyValues, c.hidden);
        layer.o = taker.linear(prefix + "self_attn.o_proj", c.hidden, attention);
        if (weights->qkNorm) {
            layer.qNorm = taker.vector(prefix + "self_attn.q_norm", c.headDim);
            layer.kNorm = taker.vector(prefix + "self_attn.k_norm", c.headDim);
        }
        layer.postNorm = taker.vector(prefix + "post_attention_layernorm", c.hidden);
        layer.gate = taker.linear(prefix + "mlp.gate_proj", c.mlp, c.hidden);
        layer.up = taker.linear(prefix + "mlp.up_proj", c.mlp, c.hidden);
        layer.down = taker.linear(prefix + "mlp.down_proj", c.hidden, c.mlp);
        weights->layers.push_back(std::move(layer));
    }
    weights->norm = taker.vector("model.norm", c.hidden);
    if (!c.tiedEmbeddings)
        weights->head = taker.linear("lm_head", c.vocabulary, c.hidden);
    taker.checkAllTaken();

    for (std::int64_t i = 0; i < c.headDim / 2; ++i)
        weights->inverseFrequencies.push_back(std::pow(c.ropeTheta, -2.0 * double(i) / double(c.headDim)));
    return std::unique_ptr<Decoder>(new Decoder(std::move(weights)));
}

const DecoderConfig& Decoder::config() const
{
    return m_weights->config;
}

std::int64_t Decoder::weightBytes() const
{
    std::int64_t total = m_weights->output().bytes();
    for (const auto& layer : m_weights->layers) {
        for (const Linear* linear : { &layer.q, &layer.k, &layer.v, &layer.o, &layer.gate, &layer.up, &layer.down })
            total += linear->bytes();
    }
    return total;
}

std::int64_t Decoder::bytesPerPosition() const
{
    const DecoderConfig& c = m_weights->config;
    return c.layers * c.keyValueHeads * c.headDim * 2 * 2;
}

int Decoder::threads()
{
    return pool().threads();
}

int Decoder::onePositionThreads()
{
    (void)pool();
    return m_onePosition->chosen();
}

void Decoder::setOnePositionThreads(int threads)
{
    (void)pool();
    m_onePosition->fix(threads);
}

WorkerPool& Decoder::pool()
{
    if (!m_pool) {
        m_pool = std::make_unique<WorkerPool>();
        m_onePosition = std::make_unique<ThreadChoice>(m_pool->threads());
    }
    return *m_pool;
}

std::unique_ptr<Cache> Decoder::cache(std::int64_t capacity)
{
    if (capacity < 1)
        throw std::length_error("a cache holds at least one position");
    return std::make_unique<KVCache>(
        m_weights->config, std::min(capacity, m_weights->config.maxPositions), m_weights->spares);
}

bool Decoder::keep(const Cache& cache, const QString& path, QByteArrayView key)
{
    const auto* kv = dynamic_cast<const KVCache*>(&cache);
    if (!kv || key.size() != 32 || kv->length() == 0)
        return false;
    const DecoderConfig& c = m_weights->config;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    KeptHeader header {};
    std::memcpy(header.magic, keptMagic, sizeof keptMagic);
    header.format = keptFormat;
    header.byteOrder = 0x01020304u;
    header.layers = c.layers;
    header.keyValueHeads = c.keyValueHeads;
    header.headDim = c.headDim;
    header.positions = kv->length();
    std::memcpy(header.key, key.data(), 32);
    // The checksum is known once the payload is written: the header is
    // written again at the end.
    Checksum sum;
    if (file.write(reinterpret_cast<const char*>(&header), sizeof header) != qint64(sizeof header)
        || !kv->write(file, sum))
        return false;
    header.checksum = sum.value();
    if (!file.seek(0) || file.write(reinterpret_cast<const char*>(&header), sizeof header) != qint64(sizeof header))
        return false;
    return file.commit();
}

std::unique_ptr<Cache> Decoder::kept(const QString& path, QByteArrayView key, std::int64_t capacity)
{
    const DecoderConfig& c = m_weights->config;
    if (key.size() != 32)
        return nullptr;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status { };
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const auto size = std::size_t(regular ? status.st_size : 0);
    // The header first: a file of another shape or key is never read further.
    KeptHeader header;
    const bool fits = size >= sizeof header && ::pread(descriptor, &header, sizeof header, 0) == ssize_t(sizeof header)
        && std::memcmp(header.magic, keptMagic, sizeof keptMagic) == 0 && header.format == keptFormat
        && header.byteOrder == 0x01020304u && header.layers == c.layers && header.keyValueHeads == c.keyValueHeads
        && header.headDim == c.headDim && header.positions >= 1
        && header.positions <= std::min(capacity, c.maxPositions) && std::memcmp(header.key, key.data(), 32) == 0
        && size == sizeof header + 2 * std::size_t(values(c, header.positions)) * sizeof(std::uint16_t);
    if (!fits) {
        ::close(descriptor);
        return nullptr;
    }
    // Populated at once: the check reads every page anyway.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    ::close(descriptor);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto mapping
        = std::shared_ptr<std::byte>(static_cast<std::byte*>(mapped), [size](std::byte* at) { munmap(at, size); });
    Checksum sum;
    sum.add(mapping.get() + sizeof header, size - sizeof header);
    if (sum.value() != header.checksum)
        return nullptr;
    auto segment = std::make_shared<Segment>();
    auto* payload = reinterpret_cast<std::uint16_t*>(mapping.get() + sizeof header);
    segment->keys = { std::shared_ptr<std::uint16_t>(mapping, payload), header.positions };
    segment->values
        = { std::shared_ptr<std::uint16_t>(mapping, payload + values(c, header.positions)), header.positions };
    segment->length = header.positions;
    return std::make_unique<KVCache>(c, std::min(capacity, c.maxPositions), m_weights->spares, std::move(segment));
}

Logits Decoder::run(std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows)
{
    return runUntil(tokens, cache, rows, {});
}

Logits Decoder::runUntil(
    std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows, const std::function<bool()>& expired)
{
    auto* kv = dynamic_cast<KVCache*>(&cache);
    if (!kv)
        throw std::invalid_argument("not a cache of this decoder");
    const FlushSubnormals flushing;
    const Weights& w = *m_weights;
    const DecoderConfig& c = w.config;
    const auto n = std::int64_t(tokens.size());
    if (n == 0)
        return {};
    if (rows < 1 || rows > n)
        throw std::invalid_argument("rows must be between 1 and the number of tokens");
    for (const std::int32_t token : tokens) {
        if (token < 0 || token >= c.vocabulary)
            throw std::out_of_range("a token id is out of the vocabulary");
    }
    kv->reserve(n);
    WorkerPool& workers = pool();
    // A pass of one position on the count chosen for it (each timed, so the
    // choice follows what else runs on the machine; a pass given up is not),
    // any other on every thread.
    const bool onePosition = n == 1;
    const bool timing = onePosition;
    workers.limit(onePosition ? m_onePosition->next() : workers.threads());
    const auto began = std::chrono::steady_clock::now();
    const Kernels& k = *w.kernels;
    const std::int64_t start = kv->length();
    const std::int64_t attention = c.heads * c.headDim;
    const std::int64_t keyValues = c.keyValueHeads * c.headDim;
    const std::int64_t half = c.headDim / 2;

    // Positions [0, count) split into blocks for the work that goes
    // position by position.
    const std::int64_t positionBlock = std::max<std::int64_t>(1, n / (4 * workers.active()));
    const auto eachPosition = [&](std::int64_t count, const std::function<void(std::int64_t)>& work) {
        const std::int64_t blocks = (count + positionBlock - 1) / positionBlock;
        workers.run(blocks, [&](std::int64_t b) {
            for (std::int64_t t = b * positionBlock; t < std::min(count, (b + 1) * positionBlock); ++t)
                work(t);
        });
    };
    constexpr std::int64_t layOutAlone = 32;
    const int threads = workers.active();
    // Products over the same inputs run as one batch, each input laid out
    // once for the kernel. `before` (if any) is the position-by-position
    // step that writes their inputs: it runs in the tasks that lay them
    // out, each on the positions it lays out, so the two cost one hand-off
    // to the pool, not two.
    std::vector<PreparedInput> inputs(3);
    using Step = std::function<void(std::int64_t)>;
    using Products = std::initializer_list<Product>;
    const auto multiply = [&](Products products, std::int64_t positions, const Step* before = nullptr) {
        if (before && products.begin()->linear->isDense())
            eachPosition(positions, *std::exchange(before, nullptr));
        const PreparedInput* prepared[3] = {};
        std::size_t used = 0;
        std::size_t index = 0;
        const Product* previous = nullptr;
        for (const Product& product : products) {
            const Linear& linear = *product.linear;
            const PreparedInput* input = nullptr;
            if (!linear.isDense()) {
                if (previous && previous->x == product.x && !previous->linear->isDense()
                    && linear.packed.takesInputOf(previous->linear->packed)) {
                    input = &inputs[used - 1];
                } else {
                    PreparedInput& fresh = inputs[used++];
                    linear.packed.shape(positions, fresh);
                    // Inputs for the matrix unit are laid out a whole tile
                    // of 16 positions at a time; a draft's few positions
                    // on this thread alone, as a worker would take longer
                    // to wake than they take. Inputs laid out for
                    // broadcasting or in fixed point go a whole tile a
                    // task, as a tile's positions share its cache lines.
                    const std::int64_t block = fresh.tiled
                        ? std::max<std::int64_t>(layOutAlone, (positionBlock + 15) / 16 * 16)
                        : positionBlock;
                    const bool byTile = fresh.broadcast || fresh.fixed;
                    const std::int64_t widest = fresh.fixed ? k.fixedTile : k.broadcastTile;
                    const std::int64_t blocks
                        = byTile ? positionTiles(positions, widest) : (positions + block - 1) / block;
                    workers.run(blocks, [&](std::int64_t b) {
                        const PositionTile tile = byTile
                            ? positionTileAt(positions, widest, b)
                            : PositionTile { b * block, std::min(positions, (b + 1) * block) - b * block };
                        const std::int64_t from = tile.first;
                        const std::int64_t to = tile.first + tile.count;
                        if (before) {
                            for (std::int64_t t = from; t < to; ++t)
                                (*before)(t);
                        }
                        linear.packed.prepare(product.x, from, to, fresh);
                    });
                    before = nullptr;
                    input = &fresh;
                }
            }
            prepared[index++] = input;
            previous = &product;
        }
        // The rows of all the products together (their inputs are as long)
        // go in pieces of whole tiles of 16 rows. A pass of one position,
        // bound by the memory's bandwidth, hands them out as threads come
        // free, four pieces a thread: threads on processors that share the
        // memory's bandwidth unevenly end equal pieces at very different
        // times, and a product ends with its slowest piece (on 15
        // processors of a virtual machine, 4 pieces a thread taken as free
        // decoded 8-60 % more tokens a second than one piece a thread, 22 %
        // in the median of 8 runs side by side; on 2, no difference beyond
        // the spread). Any other pass gives thread j rows [j * step, (j + 1)
        // * step), the same in every pass (a thread that met the same
        // weights and heads each pass took 6 % less time a token on 8
        // processors than threads each taking the next piece free).
        std::int64_t batchRows = 0;
        for (const Product& product : products)
            batchRows += product.linear->out;
        const auto rowsOf = [&](std::int64_t from, std::int64_t to) {
            std::int64_t offset = 0;
            for (std::size_t i = 0; i < products.size(); ++i) {
                const Product& product = *(products.begin() + i);
                const Linear& linear = *product.linear;
                const std::int64_t begin = std::max(from, offset) - offset;
                const std::int64_t end = std::min(to, offset + linear.out) - offset;
                offset += linear.out;
                if (begin >= end)
                    continue;
                if (!linear.isDense()) {
                    linear.packed.multiply(*prepared[i], begin, end, product.y, linear.out);
                    continue;
                }
                for (std::int64_t t = 0; t < positions; ++t) {
                    for (std::int64_t r = begin; r < end; ++r)
                        product.y[t * linear.out + r]
                            = k.dot(product.x + t * linear.in, linear.dense.data() + r * linear.in, linear.in);
                }
            }
        };
        const auto inTiles = [](std::int64_t rows, std::int64_t parts) {
            return (std::max<std::int64_t>(1, (rows + parts - 1) / parts) + 15) / 16 * 16;
        };
        if (positions == 1) {
            const std::int64_t piece = inTiles(batchRows, 4 * std::int64_t(threads));
            workers.run((batchRows + piece - 1) / piece,
                [&](std::int64_t i) { rowsOf(i * piece, std::min(batchRows, (i + 1) * piece)); });
            return;
        }
        const std::int64_t step = inTiles(batchRows, threads);
        workers.runEach([&](int thread) {
            const std::int64_t from = thread * step;
            rowsOf(from, std::min(batchRows, from + step));
        });
    };

    Scratch x(std::size_t(n * c.hidden));
    for (std::int64_t t = 0; t < n; ++t)
        w.embedding.row(tokens[std::size_t(t)], x.data() + t * c.hidden);

    Scratch cosines(std::size_t(n * half));
    Scratch sines(std::size_t(n * half));
    for (std::int64_t t = 0; t < n; ++t) {
        for (std::int64_t f = 0; f < half; ++f) {
            const double angle = double(start + t) * w.inverseFrequencies[std::size_t(f)];
            cosines[std::size_t(t * half + f)] = float(std::cos(angle));
            sines[std::size_t(t * half + f)] = float(std::sin(angle));
        }
    }
    const auto rotate = [&](float* head, std::int64_t t) {
        const float* cosine = cosines.data() + t * half;
        const float* sine = sines.data() + t * half;
        for (std::int64_t f = 0; f < half; ++f) {
            const float first = head[f];
            const float second = head[f + half];
            head[f] = first * cosine[f] - second * sine[f];
            head[f + half] = second * cosine[f] + first * sine[f];
        }
    };

    Scratch h(std::size_t(n * c.hidden));
    Scratch q(std::size_t(n * attention));
    Scratch keys(std::size_t(n * keyValues));
    Scratch values(std::size_t(n * keyValues));
    Scratch attended(std::size_t(n * attention));
    Scratch gate(std::size_t(n * c.mlp));
    Scratch up(std::size_t(n * c.mlp));
    Scratch change(std::size_t(n * c.hidden));
    const auto scale = float(1.0 / std::sqrt(double(c.headDim)));
    const std::int64_t group = c.heads / c.keyValueHeads;
    const std::int64_t attentionBlock = k.attentionPositions;
    // A pass of one position attends in parts of each key-value head's
    // positions, each part's results and log-sums kept apart.
    const std::int64_t parts = n == 1 ? (start + 1 + attentionPart - 1) / attentionPart : 0;
    Scratch partResults(std::size_t(c.keyValueHeads * parts * group * c.headDim));
    Scratch partLogSums(std::size_t(c.keyValueHeads * parts * group));

    // The residual stream: x += change, position by position.
    const auto addChange = [&](std::int64_t t) {
        float* row = x.data() + t * c.hidden;
        const float* add = change.data() + t * c.hidden;
        for (std::int64_t i = 0; i < c.hidden; ++i)
            row[i] += add[i];
    };
    for (std::int64_t l = 0; l < c.layers; ++l) {
        // A late answer is worth nothing: give up between layers, the
        // positions of this pass never counted as held.
        if (l > 0 && expired && expired())
            throw Interrupted();
        const Layer& layer = w.layers[std::size_t(l)];
        // In the last layer only the positions whose logits are asked for
        // go on past their keys and values: a later pass reads nothing else
        // of the others. Positions [first, n) go on.
        const std::int64_t first = l + 1 == c.layers ? n - rows : 0;
        const std::int64_t going = n - first;
        // The last layer's change, then this layer's norm.
        const Step inputNorm = [&](std::int64_t t) {
            if (l > 0)
                addChange(t);
            k.rmsNorm(x.data() + t * c.hidden, layer.inputNorm.data(), c.hidden, c.rmsNormEps, h.data() + t * c.hidden);
        };
        if (first == 0) {
            multiply({ { &layer.q, h.data(), q.data() }, { &layer.k, h.data(), keys.data() },
                         { &layer.v, h.data(), values.data() } },
                n, &inputNorm);
        } else {
            multiply({ { &layer.k, h.data(), keys.data() }, { &layer.v, h.data(), values.data() } }, n, &inputNorm);
            multiply({ { &layer.q, h.data() + first * c.hidden, q.data() + first * attention } }, going);
        }
        // Position t's query heads that share key-value head `kvHead` (from
        // `first` on), and its key, normed and rotated; the key and value
        // into the cache.
        const auto rotateQueries = [&](float* heads, std::int64_t t) {
            for (std::int64_t head = 0; head < group; ++head) {
                float* part = heads + head * c.headDim;
                if (w.qkNorm)
                    k.rmsNorm(part, layer.qNorm.data(), c.headDim, c.rmsNormEps, part);
                rotate(part, t);
            }
        };
        const auto storeKey = [&](std::int64_t t, std::int64_t kvHead) {
            float* part = keys.data() + t * keyValues + kvHead * c.headDim;
            if (w.qkNorm)
                k.rmsNorm(part, layer.kNorm.data(), c.headDim, c.rmsNormEps, part);
            rotate(part, t);
            k.toHalf(part, kv->slot(false, l, kvHead, t), c.headDim);
            k.toHalf(values.data() + t * keyValues + kvHead * c.headDim, kv->slot(true, l, kvHead, t), c.headDim);
        };
        const auto rotateHead = [&](std::int64_t t, std::int64_t kvHead) {
            if (t >= first)
                rotateQueries(q.data() + t * attention + kvHead * group * c.headDim, t);
            storeKey(t, kvHead);
        };
        // Causal attention by key-value head and block of positions: the
        // query heads that share a key-value head, at every position of the
        // block, read each key and value once.
        const auto attend = [&](std::int64_t item) {
            const std::int64_t from = first + (item / c.keyValueHeads) * attentionBlock;
            const std::int64_t kvHead = item % c.keyValueHeads;
            const std::int64_t positions = std::min(attentionBlock, n - from);
            const std::int64_t count = positions * group;
            thread_local std::vector<float> scores;
            thread_local std::vector<std::int64_t> seen;
            seen.resize(std::size_t(count));
            scores.resize(std::size_t(count * (start + from + positions)));
            for (std::int64_t t = 0; t < positions; ++t)
                std::fill_n(seen.data() + t * group, group, start + from + t + 1);
            HeadSpan spans[mostSpans];
            const int spanCount = kv->spans(l, kvHead, start + from + positions, spans);
            // The queries read, and the results written, in place.
            const std::int64_t at = from * attention + kvHead * group * c.headDim;
            k.attend(q.data() + at, count, group, attention, seen.data(), spans, spanCount, c.headDim, scale,
                scores.data(), attended.data() + at, nullptr);
        };
        const std::int64_t blocks = (going + attentionBlock - 1) / attentionBlock;
        if (n == 1) {
            // One position: each key-value head's positions in parts, taken
            // by the threads as they come free, so that every thread reads
            // keys and values (by key-value head alone, 7 of 15 threads had
            // none to read). A part rotates a copy of its queries of its own;
            // the last, which holds the new position, first writes that
            // position's key and value. The parts' results are then weighed
            // by their log-sums, in order: the same whatever the threads.
            workers.run(c.keyValueHeads * parts, [&](std::int64_t item) {
                const std::int64_t kvHead = item / parts;
                const std::int64_t from = (item % parts) * attentionPart;
                const std::int64_t to = std::min(start + 1, from + attentionPart);
                thread_local std::vector<float> queries;
                thread_local std::vector<float> scores;
                thread_local std::vector<std::int64_t> seen;
                queries.assign(q.data() + kvHead * group * c.headDim, q.data() + (kvHead + 1) * group * c.headDim);
                rotateQueries(queries.data(), 0);
                if (to == start + 1)
                    storeKey(0, kvHead);
                HeadSpan spans[mostSpans];
                const int spanCount = after(spans, kv->spans(l, kvHead, to, spans), from, c.headDim);
                seen.assign(std::size_t(group), to - from);
                scores.resize(std::size_t(group * (to - from)));
                k.attend(queries.data(), group, group, group * c.headDim, seen.data(), spans, spanCount, c.headDim,
                    scale, scores.data(), partResults.data() + item * group * c.headDim,
                    partLogSums.data() + item * group);
            });
            for (std::int64_t kvHead = 0; kvHead < c.keyValueHeads; ++kvHead) {
                for (std::int64_t head = 0; head < group; ++head) {
                    const auto logSum = [&](std::int64_t part) {
                        return partLogSums[std::size_t((kvHead * parts + part) * group + head)];
                    };
                    float most = logSum(0);
                    for (std::int64_t part = 1; part < parts; ++part)
                        most = std::max(most, logSum(part));
                    float total = 0;
                    float* to = attended.data() + (kvHead * group + head) * c.headDim;
                    std::fill_n(to, c.headDim, 0.0f);
                    for (std::int64_t part = 0; part < parts; ++part) {
                        const float weight = std::exp(logSum(part) - most);
                        total += weight;
                        const float* result = partResults.data() + ((kvHead * parts + part) * group + head) * c.headDim;
                        for (std::int64_t d = 0; d < c.headDim; ++d)
                            to[d] += weight * result[d];
                    }
                    for (std::int64_t d = 0; d < c.headDim; ++d)
                        to[d] /= total;
                }
            }
        } else if (blocks == 1) {
            // One block: a key-value head's task rotates what it attends to.
            // Thread j takes heads j, j + threads, ...
            workers.runEach([&](int thread) {
                for (std::int64_t kvHead = thread; kvHead < c.keyValueHeads; kvHead += threads) {
                    for (std::int64_t t = 0; t < n; ++t)
                        rotateHead(t, kvHead);
                    attend(kvHead);
                }
            });
        } else {
            eachPosition(n, [&](std::int64_t t) {
                for (std::int64_t kvHead = 0; kvHead < c.keyValueHeads; ++kvHead)
                    rotateHead(t, kvHead);
            });
            workers.run(blocks * c.keyValueHeads, attend);
        }
        // From here on, position i of a product is position first + i.
        multiply({ { &layer.o, attended.data() + first * attention, change.data() + first * c.hidden } }, going);
        const Step postNorm = [&](std::int64_t i) {
            const std::int64_t t = first + i;
            addChange(t);
            k.rmsNorm(x.data() + t * c.hidden, layer.postNorm.data(), c.hidden, c.rmsNormEps, h.data() + t * c.hidden);
        };
        multiply({ { &layer.gate, h.data() + first * c.hidden, gate.data() + first * c.mlp },
                     { &layer.up, h.data() + first * c.hidden, up.data() + first * c.mlp } },
            going, &postNorm);
        const Step silu = [&](std::int64_t i) {
            const std::int64_t t = first + i;
            k.silu(gate.data() + t * c.mlp, up.data() + t * c.mlp, c.mlp);
        };
        multiply({ { &layer.down, gate.data() + first * c.mlp, change.data() + first * c.hidden } }, going, &silu);
    }
    if (expired && expired())
        throw Interrupted();
    kv->advance(n);
    // The last layer's change, where the logits need it.
    for (std::int64_t t = n - rows; t < n; ++t)
        addChange(t);
    Scratch last(std::size_t(rows * c.hidden));
    for (std::int64_t t = 0; t < rows; ++t)
        k.rmsNorm(
            x.data() + (n - rows + t) * c.hidden, w.norm.data(), c.hidden, c.rmsNormEps, last.data() + t * c.hidden);
    // The head's product writes every value: not cleared first (a pass of
    // 25 rows returns 15 MB).
    std::shared_ptr<float[]> logits = std::make_shared_for_overwrite<float[]>(std::size_t(rows * c.vocabulary));
    multiply({ { &w.output(), last.data(), logits.get() } }, rows);
    if (timing)
        m_onePosition->took(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return Logits(std::move(logits), rows, c.vocabulary);
}

} // namespace veltrin::platform::lm
