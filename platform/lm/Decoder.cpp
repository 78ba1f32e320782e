#include "platform/lm/Decoder.hpp"

#include "platform/lm/LoadError.hpp"
#include "platform/lm/QuantizedLinear.hpp"
#include "platform/lm/SafeTensors.hpp"

#include <ATen/ATen.h>
#include <c10/core/InferenceMode.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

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

at::ScalarType scalarType(Dtype dtype)
{
    switch (dtype) {
    case Dtype::f16:
        return at::kHalf;
    case Dtype::bf16:
        return at::kBFloat16;
    case Dtype::f32:
        return at::kFloat;
    case Dtype::u32:
        break;
    }
    return at::kInt;
}

// A view of stored floats as an fp32 tensor of its own.
at::Tensor floats(const TensorView& view)
{
    auto stored = at::from_blob(
        const_cast<std::byte*>(view.data), view.shape, at::TensorOptions().dtype(scalarType(view.dtype)));
    return stored.to(at::kFloat, false, true).contiguous();
}

struct Linear {
    QuantizedLinear packed;
    at::Tensor dense; // [out, in] fp32, when stored as plain floats
    std::int64_t out = 0;
    std::int64_t in = 0;

    [[nodiscard]] at::Tensor apply(const at::Tensor& x) const
    {
        if (dense.defined())
            return at::matmul(x, dense.t());
        auto y = at::empty({ x.size(0), out }, at::kFloat);
        packed.multiply(x.data_ptr<float>(), x.size(0), y.data_ptr<float>());
        return y;
    }
    void row(std::int64_t index, float* target) const
    {
        if (dense.defined())
            std::copy_n(dense[index].data_ptr<float>(), in, target);
        else
            packed.dequantizeRow(index, target);
    }
    [[nodiscard]] std::int64_t bytes() const { return dense.defined() ? out * in * 4 : packed.storedBytes(); }
};

struct Layer {
    at::Tensor inputNorm, postNorm, qNorm, kNorm;
    Linear q, k, v, o, gate, up, down;
};

// Takes tensors by name and remembers which were taken.
class Taker {
public:
    Taker(const SafeTensors& tensors, const DecoderConfig& config)
        : m_tensors(tensors)
        , m_config(config)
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

    at::Tensor vector(const std::string& name, std::int64_t length)
    {
        return floats(take(name + ".weight", { length }, { Dtype::f16, Dtype::bf16, Dtype::f32 }));
    }

    Linear linear(const std::string& path, std::int64_t out, std::int64_t in)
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
            scales.dtype, out, in, group, bits);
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
    std::set<std::string> m_taken;
};

at::Tensor rmsNorm(const at::Tensor& x, const at::Tensor& weight, double eps)
{
    return x * at::rsqrt(x.pow(2).mean(-1, true) + eps) * weight;
}

} // namespace

struct Decoder::Weights {
    DecoderConfig config;
    SafeTensors tensors;
    Linear embedding;
    std::vector<Layer> layers;
    at::Tensor norm;
    Linear head; // unused when the embedding is tied
    bool qkNorm = false;
    std::vector<double> inverseFrequencies;

    [[nodiscard]] const Linear& output() const { return config.tiedEmbeddings ? embedding : head; }
};

namespace {

struct Segment {
    std::vector<at::Tensor> keys; // per layer [key-value heads, positions, head_dim], half
    std::vector<at::Tensor> values;
};

class KVCache final : public Cache {
public:
    KVCache(const DecoderConfig& config, std::int64_t capacity)
        : m_config(config)
        , m_capacity(capacity)
    {
    }

    [[nodiscard]] std::unique_ptr<Cache> copy() const override
    {
        freeze();
        auto copied = std::make_unique<KVCache>(m_config, m_capacity);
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
        if (!m_own.keys.empty())
            return;
        const auto options = at::TensorOptions().dtype(at::kHalf);
        const std::int64_t room = m_capacity - m_baseLength;
        for (std::int64_t l = 0; l < m_config.layers; ++l) {
            m_own.keys.push_back(at::empty({ m_config.keyValueHeads, room, m_config.headDim }, options));
            m_own.values.push_back(at::empty({ m_config.keyValueHeads, room, m_config.headDim }, options));
        }
    }

    // Stores the keys and values [count, kv heads, head_dim] of layer `layer`
    // after the held positions, and gives all of its keys and values as fp32.
    std::pair<at::Tensor, at::Tensor> store(std::int64_t layer, const at::Tensor& keys, const at::Tensor& values)
    {
        const std::int64_t count = keys.size(0);
        const auto l = std::size_t(layer);
        m_own.keys[l].narrow(1, m_ownLength, count).copy_(keys.permute({ 1, 0, 2 }));
        m_own.values[l].narrow(1, m_ownLength, count).copy_(values.permute({ 1, 0, 2 }));
        const auto all = [&](const std::vector<at::Tensor>& base, const std::vector<at::Tensor>& own) {
            const auto mine = own[l].narrow(1, 0, m_ownLength + count);
            if (m_baseLength == 0)
                return mine.to(at::kFloat);
            return at::cat({ base[l].narrow(1, 0, m_baseLength), mine }, 1).to(at::kFloat);
        };
        return { all(m_base ? m_base->keys : m_own.keys, m_own.keys),
            all(m_base ? m_base->values : m_own.values, m_own.values) };
    }

    void advance(std::int64_t count) { m_ownLength += count; }

private:
    // The positions held so far become a segment shared with every copy; no
    // one writes them again, so this cache goes on in storage of its own.
    void freeze() const
    {
        if (m_ownLength == 0)
            return;
        auto segment = std::make_shared<Segment>();
        for (std::size_t l = 0; l < m_own.keys.size(); ++l) {
            const auto freezeOne = [&](const std::vector<at::Tensor>& base, const std::vector<at::Tensor>& own) {
                const auto mine = own[l].narrow(1, 0, m_ownLength);
                return m_baseLength == 0 ? mine : at::cat({ base[l].narrow(1, 0, m_baseLength), mine }, 1);
            };
            segment->keys.push_back(freezeOne(m_base ? m_base->keys : m_own.keys, m_own.keys));
            segment->values.push_back(freezeOne(m_base ? m_base->values : m_own.values, m_own.values));
        }
        m_base = std::move(segment);
        m_baseLength += m_ownLength;
        m_ownLength = 0;
        m_own = {};
    }

    const DecoderConfig& m_config;
    std::int64_t m_capacity;
    mutable std::shared_ptr<const Segment> m_base;
    mutable std::int64_t m_baseLength = 0;
    mutable Segment m_own;
    mutable std::int64_t m_ownLength = 0;
};

} // namespace

Decoder::Decoder(std::unique_ptr<Weights> weights)
    : m_weights(std::move(weights))
{
}

Decoder::~Decoder() = default;

std::unique_ptr<Decoder> Decoder::open(const QString& folder)
{
    auto weights = std::make_unique<Weights>();
    weights->config = DecoderConfig::read(folder);
    weights->tensors = SafeTensors::open(folder);
    const DecoderConfig& c = weights->config;
    Taker taker(weights->tensors, c);

    const std::int64_t attention = c.heads * c.headDim;
    const std::int64_t keyValues = c.keyValueHeads * c.headDim;
    weights->embedding = taker.linear("model.embed_tokens", c.vocabulary, c.hidden);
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

std::unique_ptr<Cache> Decoder::cache(std::int64_t capacity)
{
    if (capacity < 1)
        throw std::length_error("a cache holds at least one position");
    return std::make_unique<KVCache>(m_weights->config, std::min(capacity, m_weights->config.maxPositions));
}

Logits Decoder::run(std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows)
{
    auto* kv = dynamic_cast<KVCache*>(&cache);
    if (!kv)
        throw std::invalid_argument("not a cache of this decoder");
    const Weights& w = *m_weights;
    const DecoderConfig& c = w.config;
    const auto n = std::int64_t(tokens.size());
    if (n == 0)
        return {};
    if (rows < 1 || rows > n)
        throw std::out_of_range("the rows of logits asked for are not among the tokens");
    for (const std::int32_t token : tokens) {
        if (token < 0 || token >= c.vocabulary)
            throw std::out_of_range("a token id is out of the vocabulary");
    }
    kv->reserve(n);
    c10::InferenceMode inference;

    const std::int64_t start = kv->length();
    auto x = at::empty({ n, c.hidden }, at::kFloat);
    for (std::int64_t i = 0; i < n; ++i)
        w.embedding.row(tokens[std::size_t(i)], x[i].data_ptr<float>());

    std::vector<double> angles(std::size_t(n * (c.headDim / 2)));
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t f = 0; f < c.headDim / 2; ++f)
            angles[std::size_t(i * (c.headDim / 2) + f)] = double(start + i) * w.inverseFrequencies[std::size_t(f)];
    }
    const auto angle = at::from_blob(angles.data(), { n, 1, c.headDim / 2 }, at::kDouble);
    const auto cosine = angle.cos().to(at::kFloat);
    const auto sine = angle.sin().to(at::kFloat);
    const auto rotate = [&](const at::Tensor& t) {
        const auto half = c.headDim / 2;
        const auto first = t.narrow(-1, 0, half);
        const auto second = t.narrow(-1, half, half);
        return at::cat({ first * cosine - second * sine, second * cosine + first * sine }, -1);
    };

    const std::int64_t total = start + n;
    const std::int64_t group = c.heads / c.keyValueHeads;
    const auto mask = at::full({ n, total }, -std::numeric_limits<float>::infinity(), at::kFloat).triu(start + 1);
    const double scale = 1.0 / std::sqrt(double(c.headDim));

    for (std::int64_t l = 0; l < c.layers; ++l) {
        const Layer& layer = w.layers[std::size_t(l)];
        const auto h = rmsNorm(x, layer.inputNorm, c.rmsNormEps).contiguous();
        auto q = layer.q.apply(h).view({ n, c.heads, c.headDim });
        auto k = layer.k.apply(h).view({ n, c.keyValueHeads, c.headDim });
        const auto v = layer.v.apply(h).view({ n, c.keyValueHeads, c.headDim });
        if (w.qkNorm) {
            q = rmsNorm(q, layer.qNorm, c.rmsNormEps);
            k = rmsNorm(k, layer.kNorm, c.rmsNormEps);
        }
        q = rotate(q);
        k = rotate(k);
        const auto [keys, values] = kv->store(l, k, v);
        const auto queries = q.permute({ 1, 0, 2 }).reshape({ c.keyValueHeads, group * n, c.headDim });
        auto scores = at::bmm(queries, keys.transpose(1, 2)).mul_(scale);
        scores.view({ c.keyValueHeads, group, n, total }).add_(mask);
        const auto attended = at::bmm(scores.softmax(-1), values)
                                  .view({ c.heads, n, c.headDim })
                                  .permute({ 1, 0, 2 })
                                  .reshape({ n, c.heads * c.headDim })
                                  .contiguous();
        x = x + layer.o.apply(attended);
        const auto m = rmsNorm(x, layer.postNorm, c.rmsNormEps).contiguous();
        const auto inner = (at::silu(layer.gate.apply(m)) * layer.up.apply(m)).contiguous();
        x = x + layer.down.apply(inner);
    }
    kv->advance(n);
    const auto last = rmsNorm(x.narrow(0, n - rows, rows), w.norm, c.rmsNormEps).contiguous();
    const at::Tensor logits = w.output().apply(last).contiguous();
    const float* values = logits.data_ptr<float>();
    return Logits(std::shared_ptr<const float[]>(values, [keep = logits](const float*) mutable { keep.reset(); }), rows,
        c.vocabulary);
}

} // namespace veltrin::platform::lm
