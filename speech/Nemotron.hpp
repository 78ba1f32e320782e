#pragma once
// The streaming reader: a cache-aware transducer run as two compiled models,
// an encoder that carries its context from chunk to chunk in cache tensors
// ("encoder.mlmodelc") and a prediction-and-joint network
// ("decoder_joint.mlmodelc"), guided by a language prompt. It decodes a take
// greedily, chunk by chunk, as the audio arrives.
//
// The folder also holds "metadata.json" (`Nemotron::Metadata`) and
// "tokenizer.json" (token id to SentencePiece piece).
//
// Contract
// - A chunk is C = `chunkMelFrames` mel frames, S = C × 160 samples. `hear`
//   steps every complete chunk; `read()` steps what is left padded with zeros
//   to S, then, when the take had any audio, one chunk of zeros, and gives
//   the text of every token emitted. Each chunk's encoder input starts with
//   the previous chunk's last P = `preEncodeCache` mel frames.
// - The caches, the prediction network's state and the last token run on
//   across one take's chunks; `forget()` clears them with the take's audio
//   and text. The prompt stays until the next `prompt`.
// - At one encoder frame at most 10 tokens are emitted.
// - Loading throws `NemotronError` for unreadable or unservable metadata or
//   vocabulary, or models that do not declare "encoded" and "logits", and
//   `platform::MLError` for models that do not load. A step throws
//   `platform::MLError` when a model fails or gives an output missing or of
//   another shape than the step needs; the failed chunk is dropped, and the
//   caches and states are replaced only by a step's complete, well-shaped
//   outputs. `settled` is the text emitted so far.
// - Not thread-safe: the recogniser uses it on its worker only.

#include "platform/ml/ComputeUnits.hpp"
#include "platform/ml/Features.hpp"
#include "platform/ml/Model.hpp"
#include "speech/NemotronMel.hpp"
#include "speech/Pieces.hpp"
#include "speech/Reader.hpp"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace veltrin {

class NemotronError : public std::runtime_error {
public:
    explicit NemotronError(const QString& reason);
};

class Nemotron final : public Reader {
public:
    // "metadata.json". Every key is required; each is written in snake case
    // ("chunk_mel_frames") or as the field is named ("chunkMelFrames"). The
    // prompt dictionary's own keys are taken as written.
    struct Metadata {
        qint64 chunkMelFrames = 0; // C, ≥ 1
        qint64 preEncodeCache = 0; // P, 0 … C + 1
        qint64 totalMelFrames = 0; // ≥ P + C
        qint64 blankIdx = 0;
        qint64 decoderHidden = 0;
        qint64 decoderLayers = 0;
        qint64 encoderDim = 0;
        qint64 defaultPromptId = 0;
        std::vector<qint64> cacheChannelShape;
        std::vector<qint64> cacheTimeShape;
        std::map<QString, qint32> promptDictionary;

        // Throws NemotronError for bad JSON, a missing or ill-typed key, or
        // values the reader cannot serve.
        [[nodiscard]] static Metadata read(QByteArrayView json);
    };

    static constexpr int tokensPerFrame = 10;

    Nemotron(const QString& folder, const QString& model, platform::ComputeUnits units);

    [[nodiscard]] QString model() const override { return m_model; }
    [[nodiscard]] Instant ran() const override { return m_ran; }
    [[nodiscard]] QString settled() const override;

    void warm() override;
    void forget() override;
    void learn(const QStringList& words) override;
    void prompt(const std::optional<QString>& language) override;
    void hear(std::span<const float> samples) override;
    [[nodiscard]] QString read() override;

private:
    // Steps one chunk of S samples; `ran` moves on also when it throws.
    void step(std::span<const float> chunk);
    void decode(const platform::MLArray& encoded);
    void clearStates();

    QString m_model;
    Instant m_ran {};
    std::vector<qint32> m_said; // token ids emitted in this take
    platform::Model m_encoder;
    platform::Model m_decoder;
    Pieces m_pieces;
    Metadata m_meta;
    NemotronMel m_mel;
    std::vector<float> m_heard; // samples not yet consumed by a chunk
    qint64 m_received = 0; // samples received in this take
    qint32 m_last = 0; // the last emitted token; the blank at a take's start
    std::vector<float> m_tail; // the previous chunk's last P frames, band by band
    // The models' inputs, made once and refilled: the encoder's holds the
    // mel input and the caches carried between chunks, the prediction
    // network's its state [layers, 1, hidden], the last token and the frame.
    platform::Features m_encoderInputs;
    platform::Features m_decoderInputs;
};

} // namespace veltrin
