/*
 * Builds on disk two small scripted models, their metadata and a vocabulary, so that a streaming
 * reader run over them returns text that can be predicted. Control enters at write(), which makes
 * the folder, writes the compiled form of what encoder() and decoder() describe, then saves
 * metadata() and the token names. The parts depend on one another: an encoder frame value v picks
 * a row of the decoder's table, that row answers with token v + 1, and the token file names that
 * same id. Scripts and interface descriptions are put together from the struct's fields, so a
 * field has to be changed before the folder is written.
 */
#include "speech/tests/NemotronFolder.hpp"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <stdexcept>

namespace veltrin::testing {

namespace {

constexpr int rows = 31; // frame values 0 … 30
constexpr int vocabulary = 33; // 0 blank, v + 1 for frame value v, 32 "z"
constexpr int forEver = 9; // the prompt at which "z" never stops
// Cache lengths 0 to 19 take the values 10 to 29. A twentieth cache length would read as a
// mismatch, and a longer one runs past the table, so a test has to stay below that many chunks.
constexpr int mismatch = 30;

// Gives a JSON list such as "[1, 2, 3]". The metadata and the model descriptions both take their
// shapes from here, so they agree unless a test overrides a declaration.
QByteArray shape(const std::vector<qint64>& dimensions)
{
    QStringList parts;
    for (const qint64 d : dimensions)
        parts.append(QString::number(d));
    return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", "))).toUtf8();
}

void save(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed write gives −1 and a partial one a smaller count, so comparing with the size
    // catches both.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test file");
}

} // namespace

QByteArray NemotronFolder::metadata() const
{
    auto key = [&](const char* snake, const char* camel) { return QByteArray(camelCase ? camel : snake); };
    QByteArray json = "{";
    auto add = [&](const char* snake, const char* camel, const QByteArray& value) {
        // More than the opening brace means that a member stands there already and a comma is due.
        if (json.size() > 1)
            json += ", ";
        json += '"' + key(snake, camel) + "\": " + value;
    };
    // Tests edit this text by exact match: the chunk has to stay the first member and the spacing
    // after the colons as it is, or their replacements find nothing.
    add("chunk_mel_frames", "chunkMelFrames", QByteArray::number(chunk));
    add("pre_encode_cache", "preEncodeCache", QByteArray::number(pre));
    add("total_mel_frames", "totalMelFrames", QByteArray::number(total));
    // Fixed, because the decoder's table has its blank at index 0.
    add("blank_idx", "blankIdx", "0");
    add("decoder_hidden", "decoderHidden", QByteArray::number(hidden));
    add("decoder_layers", "decoderLayers", QByteArray::number(layers));
    add("encoder_dim", "encoderDim", QByteArray::number(dim));
    add("default_prompt_id", "defaultPromptId", QByteArray::number(defaultPrompt));
    add("cache_channel_shape", "cacheChannelShape", shape(cacheChannel));
    add("cache_time_shape", "cacheTimeShape", shape(cacheTime));
    // Goes in as raw JSON, so that a test can also give ids of a wrong type or range.
    add("prompt_dictionary", "promptDictionary", prompts);
    return json + "}";
}

TestModel NemotronFolder::encoder() const
{
    QString check;
    std::vector<TestParameter> parameters;
    if (!expectedMel.empty()) {
        std::vector<float> values;
        // Each entry has to hold 128 × (P + C) values, 768 with the default P = 2 and C = 4, or
        // the flattened list does not fill the shape below.
        for (const auto& chunkMel : expectedMel)
            values.insert(values.end(), chunkMel.begin(), chunkMel.end());
        parameters.push_back(
            { QStringLiteral("expected"), { qint64(expectedMel.size()), 128, pre + chunk }, std::move(values) });
        // The first chunk comes with cache length 1, hence n − 1 as the index; lengths outside the
        // list are not compared. Only the first P + C of the mel frames count, 6 of 7 by default.
        check = QStringLiteral(R"(
    k = int(n[0]) - 1
    if k >= 0 and k < self.expected.size(0):
        if bool((x["mel"][0, :, :%1] - self.expected[k]).abs().max() > 1e-4):
            value = %2.0
)")
                    .arg(pre + chunk)
                    .arg(mismatch);
    }
    // This text continues the "encoded = " line of the script below, so the later lines of the
    // default bring their own indentation.
    const QString encoded = encodedExpression.isEmpty() ? QStringLiteral(R"(torch.zeros([1, %1, 2])
    encoded[0, 0, 0] = float(x["prompt_id"][0])
    encoded[0, 0, 1] = value)")
                                                              .arg(dim)
                                                        : encodedExpression;
    // One arg() call puts in all three texts, so a place marker inside an inserted text is not
    // taken for one of the script's.
    const QString source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    n = x["cache_len"]
    value = 10.0 + float(n[0])%1
    encoded = %2
    return {"encoded": encoded, "cache_channel_out": %3, "cache_time_out": x["cache_time"] + 0.0,
            "cache_len_out": n + 1}
)")
                               .arg(check, encoded, cacheChannelOut);
    // Overriding this changes only what is declared, not what the script returns, so a test can
    // make the two differ.
    const QByteArray outputs = !encoderOutputs.isEmpty() ? encoderOutputs
                                                         : R"([{"name": "encoded", "type": "float32", "shape": )"
            + QString(encodedShape).replace(QStringLiteral("%1"), QString::number(dim)).toUtf8() + R"(},
            {"name": "cache_channel_out", "type": "float32", "shape": )"
            + shape(cacheChannel) + R"(},
            {"name": "cache_time_out", "type": "float32", "shape": )"
            + shape(cacheTime) + R"(},
            {"name": "cache_len_out", "type": "int32", "shape": [1]}])";
    const QByteArray description = R"({"functions": [{"inputs": [
            {"name": "mel", "type": "float32", "shape": [1, 128, )"
        + QByteArray::number(total) + R"(]},
            {"name": "mel_length", "type": "int32", "shape": [1]},
            {"name": "cache_channel", "type": "float32", "shape": )"
        + shape(cacheChannel) + R"(},
            {"name": "cache_time", "type": "float32", "shape": )"
        + shape(cacheTime) + R"(},
            {"name": "cache_len", "type": "int32", "shape": [1]},
            {"name": "prompt_id", "type": "int32", "shape": [1]}],
        "outputs": )"
        + outputs + "}]}";
    return { .source = source, .parameters = std::move(parameters), .submodules = {}, .description = description };
}

TestModel NemotronFolder::decoder() const
{
    // One score of 1 for each pair of frame value and last token. At v = 5 every last token but 6
    // leads to 6, and 6 leads to the blank, so the frame gives "p5" once. It follows that a frame
    // gives nothing when its own token is already the last one.
    std::vector<float> table(std::size_t(rows) * vocabulary * vocabulary, 0.0f);
    for (int v = 0; v < rows; ++v) {
        for (int u = 0; u < vocabulary; ++u) {
            const int next = v == forEver ? vocabulary - 1 : u == v + 1 ? 0 : v + 1;
            table[(std::size_t(v) * vocabulary + std::size_t(u)) * vocabulary + std::size_t(next)] = 1;
        }
    }
    const QByteArray state = shape({ layers, 1, hidden });
    // The ranges of h_out let a test's `hOut` of another shape pass the declaration and reach the
    // reader.
    const QByteArray outputs = !decoderOutputs.isEmpty()
        ? decoderOutputs
        : R"([{"name": "logits", "type": "float32", "shape": [)" + QByteArray::number(vocabulary) + R"(]},
            {"name": "h_out", "type": "float32", "shape": [{"min": 1, "max": 64}, 1, {"min": 1, "max": 64}]},
            {"name": "c_out", "type": "float32", "shape": )"
            + state + "}]";
    // `fail` is a parameter, so the script text does not depend on `failAt`; the default −1 equals
    // none of the scripted frame values, which start at 0.
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    v = int(x["encoder"][0, 0, 0])
    u = int(x["token"][0, 0])
    if v == int(self.fail[0]):
        v = 1000  # past the table: the call fails
    return {"logits": %1, "h_out": %2, "c_out": x["c_in"] + 0.0}
)")
                           .arg(logits, hOut),
        .parameters = { { QStringLiteral("table"), { rows, vocabulary, vocabulary }, std::move(table) },
            { QStringLiteral("fail"), { 1 }, { float(failAt) } } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [
            {"name": "token", "type": "int32", "shape": [1, 1]},
            {"name": "token_length", "type": "int32", "shape": [1]},
            {"name": "h_in", "type": "float32", "shape": )"
            + state + R"(},
            {"name": "c_in", "type": "float32", "shape": )"
            + state + R"(},
            {"name": "encoder", "type": "float32", "shape": [1, )"
            + QByteArray::number(dim) + R"(, 1]}],
        "outputs": )"
            + outputs + "}]}" };
}

void NemotronFolder::write(const QString& folder) const
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make the test folder");
    writeCompiled(folder + QStringLiteral("/encoder.mlmodelc"), encoder());
    writeCompiled(folder + QStringLiteral("/decoder_joint.mlmodelc"), decoder());
    save(folder + QStringLiteral("/metadata.json"), metadata());
    QByteArray tokens = R"({"0": "<blk>")";
    // Ids are shifted by one to leave 0 to the blank: v = 3 is id 4, "p3"; v = 12 is id 13, "c2";
    // v = 30 is id 31, "X". The mark U+2581 before each name comes out as a space in the reader's
    // text.
    for (int v = 0; v < rows; ++v) {
        const QByteArray name = v < 10 ? "p" + QByteArray::number(v)
            : v < mismatch             ? "c" + QByteArray::number(v - 10)
                                       : QByteArray("X");
        tokens += ", \"" + QByteArray::number(v + 1) + "\": \"\u2581" + name + '"';
    }
    // Id 32 belongs to no frame value; only the row of `forEver` leads to it.
    tokens += ", \"" + QByteArray::number(vocabulary - 1) + "\": \"\u2581z\"}";
    save(folder + QStringLiteral("/tokenizer.json"), tokens);
}

} // namespace veltrin::testing
