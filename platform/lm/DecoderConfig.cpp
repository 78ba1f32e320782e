/*
 * Turns the JSON text of a model folder's config into a checked DecoderConfig, or throws LoadError
 * at the first thing it cannot accept. read() loads the file and hands its bytes to parse(), which
 * takes each field through small helpers that combine lookup, type check and bounds, then tests
 * the rules that span fields. Storage of the linear layers comes last: one default plus exceptions
 * keyed by module path, which quantizationOf() later resolves. Nothing is shared between calls,
 * and a caller never receives a half-filled config.
 */
#include "platform/lm/DecoderConfig.hpp"

#include "platform/json/Reader.hpp"
#include "platform/lm/LoadError.hpp"

#include <QDir>
#include <QFile>

namespace veltrin::platform::lm {

namespace {

// Being noreturn, it lets the helpers dereference an optional or pointer right after the check
// that calls it.
[[noreturn]] void refuse(const std::string& reason)
{
    throw LoadError("config.json: " + reason);
}

// The result points into the object, so it is valid only while the parsed root lives; null means
// the key is absent, not that its value is JSON null.
const json::Value* member(const json::Object& object, const char* key)
{
    const auto found = object.find(QString::fromLatin1(key));
    return found == object.end() ? nullptr : &found->second;
}

// A required field: absent and non-integer values are refused alike. The lower bound of 1 is what
// lets parse() divide by the key-value head count.
std::int64_t size(const json::Object& object, const char* key, std::int64_t largest)
{
    const json::Value* value = member(object, key);
    const auto number = value ? value->toInteger() : std::nullopt;
    if (!number)
        refuse(std::string("no integer \"") + key + "\"");
    if (*number < 1 || *number > largest)
        refuse(std::string("\"") + key + "\" is out of bounds");
    return *number;
}

double real(const json::Object& object, const char* key, double fallback, double least, double most)
{
    const json::Value* value = member(object, key);
    if (!value)
        return fallback;
    const auto number = value->toDouble();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!number || !(*number >= least && *number <= most))
        refuse(std::string("\"") + key + "\" is out of bounds");
    return *number;
}

bool flag(const json::Object& object, const char* key)
{
    const json::Value* value = member(object, key);
    if (!value || value->isNull())
        return false;
    const auto on = value->toBool();
    if (!on)
        refuse(std::string("\"") + key + "\" is not a boolean");
    return *on;
}

Quantization quantizationIn(const json::Object& object, const std::string& where)
{
    const json::Value* group = member(object, "group_size");
    const json::Value* bits = member(object, "bits");
    // -1 stands for both a missing and a non-integer entry, so one test below refuses either,
    // along with negative numbers.
    const qint64 groupSize = group ? group->toInteger().value_or(-1) : -1;
    const qint64 bitCount = bits ? bits->toInteger().value_or(-1) : -1;
    if (groupSize < 0 || bitCount < 0)
        refuse(where + ": no integer group_size and bits");
    if (bitCount != 4 && bitCount != 8)
        refuse(where + ": only 4 and 8 bits are supported");
    // 64 passes; 48 leaves 16 and is refused, as is 0, which the sign test let through. The upper
    // bound also keeps the narrowing to int exact.
    if (groupSize < 32 || groupSize > 4096 || groupSize % 32 != 0)
        refuse(where + ": the group size must be a multiple of 32 up to 4096");
    return { int(groupSize), int(bitCount) };
}

} // namespace

std::optional<Quantization> DecoderConfig::quantizationOf(const std::string& path) const
{
    // An entry holding no quantization is returned as it is, meaning plain floats; only a path
    // without an entry takes the default.
    const auto found = layerQuantization.find(path);
    return found == layerQuantization.end() ? quantization : found->second;
}

DecoderConfig DecoderConfig::parse(QByteArrayView text)
{
    json::Value root;
    try {
        root = json::parse(text);
    } catch (const json::ParseError& error) {
        refuse(std::string("not JSON: ") + error.what());
    }
    const json::Object* object = root.object();
    if (!object)
        refuse("not an object");

    DecoderConfig config;
    config.hidden = size(*object, "hidden_size", 65536);
    config.layers = size(*object, "num_hidden_layers", 512);
    config.heads = size(*object, "num_attention_heads", 1024);
    config.keyValueHeads = size(*object, "num_key_value_heads", 1024);
    config.headDim = size(*object, "head_dim", 1024);
    config.mlp = size(*object, "intermediate_size", 262144);
    config.vocabulary = size(*object, "vocab_size", 1 << 22);
    config.maxPositions = size(*object, "max_position_embeddings", 1 << 22);
    config.rmsNormEps = real(*object, "rms_norm_eps", 1e-6, 1e-12, 1e-2);
    config.ropeTheta = real(*object, "rope_theta", 10000, 1, 1e12);
    config.tiedEmbeddings = flag(*object, "tie_word_embeddings");

    // With 32 heads and 8 key-value heads the remainder is 0 and each key-value head serves 4
    // heads; 32 and 12 leave 8 and are refused.
    if (config.heads % config.keyValueHeads != 0)
        refuse("the attention heads are not a multiple of the key-value heads");
    if (config.headDim % 2 != 0)
        refuse("head_dim must be even");
    if (const json::Value* act = member(*object, "hidden_act"); act && act->toString() != u"silu")
        refuse("only the silu activation is supported");
    // An explicit null counts as absent here.
    if (const json::Value* scaling = member(*object, "rope_scaling"); scaling && !scaling->isNull())
        refuse("rope_scaling is not supported");
    if (flag(*object, "attention_bias") || flag(*object, "mlp_bias"))
        refuse("biases of the linear layers are not supported");

    // The second name is tried only when the first key is absent; a null under the first means no
    // quantization.
    const json::Value* quantized = member(*object, "quantization");
    if (!quantized)
        quantized = member(*object, "quantization_config");
    if (quantized && !quantized->isNull()) {
        const json::Object* entries = quantized->object();
        if (!entries)
            refuse("quantization is not an object");
        // The default group_size and bits are required even if every layer has its own entry.
        config.quantization = quantizationIn(*entries, "quantization");
        for (const auto& [key, value] : *entries) {
            if (key == u"group_size" || key == u"bits")
                continue;
            if (key == u"mode") {
                if (value.toString() != u"affine")
                    refuse("only affine quantization is supported");
                continue;
            }
            const std::string path = key.toStdString();
            // False stores an empty optional, which overrides the default; true falls through to
            // the refusal, since it is not an object.
            if (const auto off = value.toBool(); off && !*off)
                config.layerQuantization.emplace(path, std::nullopt);
            else if (const json::Object* layer = value.object())
                config.layerQuantization.emplace(path, quantizationIn(*layer, "quantization." + path));
            else
                refuse("quantization." + path + " is neither false nor an object");
        }
    }
    return config;
}

DecoderConfig DecoderConfig::read(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("config.json")));
    if (!file.open(QIODevice::ReadOnly))
        refuse("cannot be read");
    // Checked before readAll(), so a file over 1 MiB (1048576 bytes) is never loaded into memory.
    if (file.size() > (1 << 20))
        refuse("is too large");
    return parse(file.readAll());
}

} // namespace veltrin::platform::lm
