/*
 * Turns a ParakeetScript into four small TorchScript models, each with a JSON description of its
 * inputs and outputs, and writes them with the vocabulary as a model folder. The sample count
 * travels as the mel length to the encoder, and the joint reads the frame index and the last token
 * from element 0 of its two inputs. The answers are laid out beforehand as tables stored in the
 * joint, so running it is a lookup.
 */
#include "speech/tests/ParakeetScript.hpp"

#include "speech/Parakeet.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace veltrin::testing {
namespace {

constexpr int topK = 4;
// The token and seven zeros. The shapes declared in decoder() and joint() spell this 8 out and
// have to change with it.
constexpr int decoderWidth = 8;

QByteArray describe(const char* inputs, const char* outputs)
{
    return QByteArray("{\"functions\": [{\"inputs\": [") + inputs + "], \"outputs\": [" + outputs + "]}]}";
}

// The mel length is the sample count unchanged, so a script's encoderLength works in samples: 1281
// of them give (1281 + 1279) / 1280 = 2 frames.
TestModel preprocessor()
{
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"mel": x["audio_signal"] * 1.0, "mel_length": x["audio_length"] + 0}
)"),
        {}, {},
        describe(R"({"name": "audio_signal", "type": "float32", "shape": [1, 240000]},
                    {"name": "audio_length", "type": "int32", "shape": [1]})",
            R"({"name": "mel", "type": "float32", "shape": [1, 240000]},
               {"name": "mel_length", "type": "int32", "shape": [1]})") };
}

TestModel encoder(const ParakeetScript& script)
{
    const QString source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    n = x["mel_length"]
    frames = torch.arange(%1).float().reshape([1, 1, %1])
    out = torch.cat([frames, torch.zeros([1, %2, %1])], 1)
    return {"encoder": out, "encoder_length": (%3).int()}
)")
                               .arg(script.encoderFrames)
                               .arg(script.encoderWidth - 1)
                               .arg(script.encoderLength);
    // The declared shape follows the script as the tensor does, so a width of 512 makes an encoder
    // that is consistent in itself but does not fit the 1024 channels the joint declares.
    const QByteArray outputs = QStringLiteral(R"({"name": "encoder", "type": "float32", "shape": [1, %1, %2]},
               {"name": "encoder_length", "type": "int32", "shape": [1]})")
                                   .arg(script.encoderWidth)
                                   .arg(script.encoderFrames)
                                   .toUtf8();
    return { source, {}, {},
        describe(R"({"name": "mel", "type": "float32", "shape": [1, 240000]},
                    {"name": "mel_length", "type": "int32", "shape": [1]})",
            outputs.constData()) };
}

TestModel decoder()
{
    // The states pass through unchanged, so an answer of the joint depends on the last token alone
    // and not on those before it.
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    token = x["targets"].float().reshape([1, 1, 1])
    return {"decoder": torch.cat([token, torch.zeros([1, %1, 1])], 1), "h_out": x["h_in"] * 1.0, "c_out": x["c_in"] * 1.0}
)")
                 .arg(decoderWidth - 1),
        {}, {},
        describe(R"({"name": "targets", "type": "int32", "shape": [1, 1]},
                    {"name": "target_length", "type": "int32", "shape": [1]},
                    {"name": "h_in", "type": "float32", "shape": [2, 1, 640]},
                    {"name": "c_in", "type": "float32", "shape": [2, 1, 640]})",
            R"({"name": "decoder", "type": "float32", "shape": [1, 8, 1]},
               {"name": "h_out", "type": "float32", "shape": [2, 1, 640]},
               {"name": "c_out", "type": "float32", "shape": [2, 1, 640]})") };
}

TestModel joint(const ParakeetScript& script)
{
    // The blank's large id is left out, or it would stretch the table. With 62 as the highest
    // token there are 64 slots, and slot 63 is the blank's.
    qint32 highest = 0;
    for (const JointStep& step : script.steps) {
        if (step.last && *step.last != Parakeet::blank)
            highest = std::max(highest, *step.last);
        for (const qint32 id : step.ids)
            if (id != Parakeet::blank)
                highest = std::max(highest, id);
    }
    const qint64 frames = script.encoderFrames;
    const qint64 tokens = highest + 2; // the last slot stands for the blank
    // Each cell starts as the unlisted case: four blanks, the first raised to the logit 0 below
    // and the others left at -100, with duration 1.
    std::vector<float> ids(std::size_t(frames * tokens * topK), float(Parakeet::blank));
    std::vector<float> logits(std::size_t(frames * tokens * topK), -100.0f);
    std::vector<float> durations(std::size_t(frames * tokens), 1.0f);
    for (qint64 f = 0; f < frames; ++f)
        for (qint64 t = 0; t < tokens; ++t)
            logits[std::size_t((f * tokens + t) * topK)] = 0.0f;
    // Replaces the whole cell. The step's frame has to be below encoderFrames, and each id used
    // needs a logit, as the indexing relies on both.
    const auto fill = [&](const JointStep& step, qint64 token) {
        const auto cell = std::size_t(step.frame * tokens + token);
        for (int k = 0; k < topK; ++k) {
            const bool given = k < int(step.ids.size());
            ids[cell * topK + std::size_t(k)] = float(given ? step.ids[std::size_t(k)] : Parakeet::blank);
            logits[cell * topK + std::size_t(k)] = given ? step.logits[std::size_t(k)] : -100.0f;
        }
        durations[cell] = float(step.duration);
    };
    const auto slot = [&](qint32 token) { return token == Parakeet::blank ? tokens - 1 : qint64(token); };
    // Steps for any token go in first, so that a step naming its token wins wherever it stands in
    // the script. Among steps of one kind for the same cell, the later wins.
    for (const JointStep& step : script.steps)
        if (!step.last)
            for (qint64 t = 0; t < tokens; ++t)
                fill(step, t);
    for (const JointStep& step : script.steps)
        if (step.last)
            fill(step, slot(*step.last));

    // The blank arrives as 8192, beyond the table, and is moved to the last slot before the
    // lookup.
    const QString source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    frame = int(x["encoder_step"][0, 0, 0])
    token = int(x["decoder_step"][0, 0, 0])
    if token == 8192:
        token = %1
    ids = self.ids[frame, token].int()
    logits = self.logits[frame, token] * 1.0
    duration = self.durations[frame, token].reshape([1]).int()
    return {"top_k_ids": %2, "top_k_logits": %3, "duration": %4}
)")
                               .arg(tokens - 1)
                               .arg(script.ids, script.logits, script.duration);
    // The output shapes allow a size of 0, so that a script can cut an output down to nothing, as
    // `ids[:0]` does.
    return { source,
        { { QStringLiteral("ids"), { frames, tokens, topK }, std::move(ids) },
            { QStringLiteral("logits"), { frames, tokens, topK }, std::move(logits) },
            { QStringLiteral("durations"), { frames, tokens }, std::move(durations) } },
        {},
        describe(R"({"name": "encoder_step", "type": "float32", "shape": [1, 1024, 1]},
                    {"name": "decoder_step", "type": "float32", "shape": [1, 8, 1]})",
            R"({"name": "top_k_ids", "type": "int32", "shape": [{"min": 0, "max": 8}]},
               {"name": "top_k_logits", "type": "float32", "shape": [{"min": 0, "max": 8}]},
               {"name": "duration", "type": "int32", "shape": [{"min": 0, "max": 1}]})") };
}

} // namespace

std::vector<std::pair<QString, TestModel>> parakeetModels(const ParakeetScript& script)
{
    return { { QStringLiteral("Preprocessor"), preprocessor() }, { QStringLiteral("Encoder"), encoder(script) },
        { QStringLiteral("Decoder"), decoder() }, { QStringLiteral("JointDecisionv3"), joint(script) } };
}

QByteArray vocabularyJson(const Pieces::Pairs& vocabulary)
{
    // If an id is listed twice, the last piece stays.
    QJsonObject object;
    for (const auto& [id, piece] : vocabulary)
        object.insert(id, piece);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void writeParakeet(const QString& folder, const ParakeetScript& script)
{
    QDir().mkpath(folder);
    for (const auto& [name, model] : parakeetModels(script))
        writeCompiled(folder + QLatin1Char('/') + name + QStringLiteral(".mlmodelc"), model);
    QFile file(folder + QStringLiteral("/parakeet_v3_vocab.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(vocabularyJson(script.vocabulary)) < 0)
        throw std::runtime_error("cannot write the vocabulary");
}

} // namespace veltrin::testing
