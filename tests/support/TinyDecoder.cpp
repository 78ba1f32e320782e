/*
 * Writes a small quantized decoder to disk, as a JSON config and one safetensors file, for tests
 * and for benchmarks of large shapes. Two writers walk the same list of layers: one draws values
 * on a coarse grid and records what the stored form decodes to, the other fills the words with raw
 * random bits and records nothing. Both gather their tensors in memory and write them out together
 * at the end. A seed repeats its weights only while the order of the draws stays as it is.
 */
#include "tests/support/TinyDecoder.hpp"

#include <QDir>
#include <QFile>

#include <c10/util/Half.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace veltrin::testing {

namespace {

// Collects the tensors of one file: the JSON header grows by an entry per tensor while the bytes
// go into data. The header lacks its closing brace until writeFolder adds it.
struct Writer {
    std::string header = "{";
    std::string data;

    void add(const std::string& name, const char* dtype, const std::vector<std::int64_t>& shape, const void* bytes,
        std::size_t size)
    {
        // The padding comes before the offset is taken, so it belongs to no tensor: after 12 bytes
        // of data, 4 zeros follow and the next tensor begins at 16.
        while (data.size() % 8 != 0)
            data.push_back('\0');
        const std::size_t begin = data.size();
        data.append(static_cast<const char*>(bytes), size);
        std::string dims;
        for (std::size_t i = 0; i < shape.size(); ++i)
            dims += (i ? "," : "") + std::to_string(shape[i]);
        // The opening brace alone has length 1, so the first entry gets no comma. Offsets count
        // from the start of the data, not of the file, and the end is exclusive.
        header += std::string(header.size() > 1 ? "," : "") + "\"" + name + "\":{\"dtype\":\"" + dtype
            + "\",\"shape\":[" + dims + "],\"data_offsets\":[" + std::to_string(begin) + ","
            + std::to_string(data.size()) + "]}";
    }
};

class Generator {
public:
    explicit Generator(std::uint32_t seed)
        : m_engine(seed)
    {
    }
    // Both ends are included. The distribution's algorithm is up to the standard library, so
    // another library may give other numbers for the same seed.
    int uniform(int least, int most) { return std::uniform_int_distribution<int>(least, most)(m_engine); }

private:
    std::mt19937 m_engine;
};

// Draws a scale, a bias and groupSize quantized values for each group and keeps scale * q + bias
// as the reference weight. The input width must be a multiple of groupSize and a row must fill
// whole words: 64 inputs of 4 bits make 2 groups of 32 and 8 words.
void quantized(Writer& writer, TinyWeights& weights, Generator& random, const std::string& path, std::int64_t out,
    std::int64_t in, const TinyShape& shape)
{
    const std::int64_t groups = in / shape.groupSize;
    const std::uint32_t largest = (1u << shape.bits) - 1;
    std::vector<std::uint32_t> values(std::size_t(out * in));
    std::vector<std::uint16_t> scales(std::size_t(out * groups));
    std::vector<std::uint16_t> biases(std::size_t(out * groups));
    auto& matrix = weights[path];
    matrix.resize(std::size_t(out * in));
    for (std::int64_t g = 0; g < out * groups; ++g) {
        // The factor 15 / largest keeps a group's span the same at any bit width: a draw of 16
        // gives a step of 16/4096 at 4 bits, over 15 steps, and a 17th of that at 8 bits, over 255
        // steps.
        const float scale = float(random.uniform(8, 40)) / 4096.0f * 15.0f / float(largest);
        const float bias = -scale * float(largest) / 2.0f + float(random.uniform(-16, 16)) / 4096.0f;
        const c10::Half storedScale(scale);
        const c10::Half storedBias(bias);
        scales[std::size_t(g)] = storedScale.x;
        biases[std::size_t(g)] = storedBias.x;
        // With 64 inputs in groups of 32, g = 5 is row 2, starting at column 32.
        const std::int64_t row = g / groups;
        const std::int64_t column0 = (g % groups) * shape.groupSize;
        for (int i = 0; i < shape.groupSize; ++i) {
            const std::uint32_t q = std::uint32_t(random.uniform(0, int(largest)));
            const std::size_t at = std::size_t(row * in + column0 + i);
            values[at] = q;
            // The reference takes scale and bias after their rounding to half precision, since a
            // reader of the file gets those and not the values drawn.
            matrix[at] = double(float(storedScale)) * double(q) + double(float(storedBias));
        }
    }
    const auto words = pack(values, shape.bits);
    writer.add(path + ".weight", "U32", { out, in * shape.bits / 32 }, words.data(), words.size() * 4);
    writer.add(path + ".scales", "F16", { out, groups }, scales.data(), scales.size() * 2);
    writer.add(path + ".biases", "F16", { out, groups }, biases.data(), biases.size() * 2);
}

void norm(Writer& writer, TinyWeights& weights, Generator& random, const std::string& path, std::int64_t length)
{
    std::vector<float> values(static_cast<std::size_t>(length));
    auto& stored = weights[path];
    for (auto& value : values) {
        // Steps of 1/64 from 0.75 to 1.25 are exact in a float, so file and reference agree to the
        // last bit.
        value = 0.75f + float(random.uniform(0, 32)) / 64.0f;
        stored.push_back(double(value));
    }
    writer.add(path + ".weight", "F32", { length }, values.data(), values.size() * 4);
}

// Any bit pattern is a valid run of quantized values, so whole words are drawn and nothing is
// packed. Each bias is minus half its group's span, which centres the weights on zero.
void randomQuantized(Writer& writer, std::mt19937& engine, const std::string& path, std::int64_t out, std::int64_t in,
    const TinyShape& shape)
{
    const std::int64_t groups = in / shape.groupSize;
    std::vector<std::uint32_t> words(std::size_t(out * in * shape.bits / 32));
    for (auto& word : words)
        word = std::uint32_t(engine());
    std::vector<std::uint16_t> scales(std::size_t(out * groups));
    std::vector<std::uint16_t> biases(std::size_t(out * groups));
    const float largest = float((1 << shape.bits) - 1);
    for (std::size_t g = 0; g < scales.size(); ++g) {
        const float scale = 0.002f + float(engine() % 1000) * 1e-6f;
        scales[g] = c10::Half(scale).x;
        biases[g] = c10::Half(-scale * largest / 2).x;
    }
    writer.add(path + ".weight", "U32", { out, in * shape.bits / 32 }, words.data(), words.size() * 4);
    writer.add(path + ".scales", "F16", { out, groups }, scales.data(), scales.size() * 2);
    writer.add(path + ".biases", "F16", { out, groups }, biases.data(), biases.size() * 2);
}

void ones(Writer& writer, const std::string& path, std::int64_t length)
{
    const std::vector<float> values(static_cast<std::size_t>(length), 1.0f);
    writer.add(path + ".weight", "F32", { length }, values.data(), values.size() * 4);
}

void writeFolder(const QString& folder, const TinyShape& s, const Writer& writer)
{
    QDir().mkpath(folder);
    const auto write = [&](const QString& name, const std::string& bytes) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            throw std::runtime_error("cannot write the decoder");
    };
    write(QStringLiteral("config.json"), tinyConfig(s));
    write(QStringLiteral("model.safetensors"), safetensorsFile(writer.header + "}", writer.data));
}

} // namespace

TinyShape formattingShape(std::int64_t layers)
{
    TinyShape shape;
    shape.layers = layers;
    shape.hidden = 1024;
    shape.heads = 16;
    shape.keyValueHeads = 8;
    shape.headDim = 128;
    shape.mlp = 3072;
    shape.vocabulary = 151936;
    shape.groupSize = 64;
    shape.bits = 4;
    shape.maxPositions = 40960;
    return shape;
}

// The whole file is built in memory before it is written: for the formatting shape the embedding's
// words alone take about 78 MB.
void writeRandomDecoder(const QString& folder, const TinyShape& s, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    Writer writer;
    randomQuantized(writer, engine, "model.embed_tokens", s.vocabulary, s.hidden, s);
    for (std::int64_t l = 0; l < s.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        ones(writer, p + "input_layernorm", s.hidden);
        randomQuantized(writer, engine, p + "self_attn.q_proj", s.heads * s.headDim, s.hidden, s);
        randomQuantized(writer, engine, p + "self_attn.k_proj", s.keyValueHeads * s.headDim, s.hidden, s);
        randomQuantized(writer, engine, p + "self_attn.v_proj", s.keyValueHeads * s.headDim, s.hidden, s);
        randomQuantized(writer, engine, p + "self_attn.o_proj", s.hidden, s.heads * s.headDim, s);
        if (s.qkNorm) {
            ones(writer, p + "self_attn.q_norm", s.headDim);
            ones(writer, p + "self_attn.k_norm", s.headDim);
        }
        ones(writer, p + "post_attention_layernorm", s.hidden);
        randomQuantized(writer, engine, p + "mlp.gate_proj", s.mlp, s.hidden, s);
        randomQuantized(writer, engine, p + "mlp.up_proj", s.mlp, s.hidden, s);
        randomQuantized(writer, engine, p + "mlp.down_proj", s.hidden, s.mlp, s);
    }
    ones(writer, "model.norm", s.hidden);
    if (!s.tied)
        randomQuantized(writer, engine, "lm_head", s.vocabulary, s.hidden, s);
    writeFolder(folder, s, writer);
}

// At 4 bits a word holds 8 values, so 9 values take 2 words, and 1, 2, 3 pack to 0x321. A value
// must fit its bits, or it spills into its neighbour's.
std::vector<std::uint32_t> pack(const std::vector<std::uint32_t>& values, int bits)
{
    const std::size_t perWord = std::size_t(32 / bits);
    std::vector<std::uint32_t> words((values.size() + perWord - 1) / perWord);
    for (std::size_t i = 0; i < values.size(); ++i)
        words[i / perWord] |= values[i] << ((i % perWord) * std::size_t(bits));
    return words;
}

// std::to_string prints six decimals, so the default eps of 1e-6 is written as 0.000001, the
// smallest step this form can hold.
std::string tinyConfig(const TinyShape& s)
{
    return "{\"model_type\":\"qwen3\",\"hidden_act\":\"silu\",\"hidden_size\":" + std::to_string(s.hidden)
        + ",\"num_hidden_layers\":" + std::to_string(s.layers) + ",\"num_attention_heads\":" + std::to_string(s.heads)
        + ",\"num_key_value_heads\":" + std::to_string(s.keyValueHeads) + ",\"head_dim\":" + std::to_string(s.headDim)
        + ",\"intermediate_size\":" + std::to_string(s.mlp) + ",\"vocab_size\":" + std::to_string(s.vocabulary)
        + ",\"max_position_embeddings\":" + std::to_string(s.maxPositions)
        + ",\"rms_norm_eps\":" + std::to_string(s.eps) + ",\"rope_theta\":" + std::to_string(s.ropeTheta)
        + ",\"tie_word_embeddings\":" + (s.tied ? "true" : "false") + ",\"attention_bias\":false,\"rope_scaling\":null"
        + ",\"quantization\":{\"group_size\":" + std::to_string(s.groupSize) + ",\"bits\":" + std::to_string(s.bits)
        + "}}";
}

// The file is an 8-byte little-endian header length, the header and the data. Spaces, which JSON
// ignores, pad the header so that the data starts at a multiple of 8, and the length counts them:
// a 10-byte header becomes 16 bytes and the data starts at byte 24.
std::string safetensorsFile(const std::string& header, const std::string& data)
{
    std::string padded = header;
    while ((padded.size() + 8) % 8 != 0)
        padded.push_back(' ');
    std::string file(8, '\0');
    std::uint64_t length = padded.size();
    for (int i = 0; i < 8; ++i)
        file[std::size_t(i)] = char((length >> (8 * i)) & 0xff);
    return file + padded + data;
}

TinyWeights writeTinyDecoder(const QString& folder, const TinyShape& s, std::uint32_t seed)
{
    Generator random(seed);
    Writer writer;
    TinyWeights weights;
    quantized(writer, weights, random, "model.embed_tokens", s.vocabulary, s.hidden, s);
    for (std::int64_t l = 0; l < s.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        norm(writer, weights, random, p + "input_layernorm", s.hidden);
        quantized(writer, weights, random, p + "self_attn.q_proj", s.heads * s.headDim, s.hidden, s);
        quantized(writer, weights, random, p + "self_attn.k_proj", s.keyValueHeads * s.headDim, s.hidden, s);
        quantized(writer, weights, random, p + "self_attn.v_proj", s.keyValueHeads * s.headDim, s.hidden, s);
        quantized(writer, weights, random, p + "self_attn.o_proj", s.hidden, s.heads * s.headDim, s);
        if (s.qkNorm) {
            norm(writer, weights, random, p + "self_attn.q_norm", s.headDim);
            norm(writer, weights, random, p + "self_attn.k_norm", s.headDim);
        }
        norm(writer, weights, random, p + "post_attention_layernorm", s.hidden);
        quantized(writer, weights, random, p + "mlp.gate_proj", s.mlp, s.hidden, s);
        quantized(writer, weights, random, p + "mlp.up_proj", s.mlp, s.hidden, s);
        quantized(writer, weights, random, p + "mlp.down_proj", s.hidden, s.mlp, s);
    }
    norm(writer, weights, random, "model.norm", s.hidden);
    // A tied decoder has no lm_head in the file or in the returned weights; the embedding serves
    // for both.
    if (!s.tied)
        quantized(writer, weights, random, "lm_head", s.vocabulary, s.hidden, s);
    writeFolder(folder, s, writer);
    return weights;
}

} // namespace veltrin::testing
