#pragma once
// A synthetic streaming-reader folder whose text tells what the reader did.
//
// Each chunk step gives two encoder frames: the first carries the prompt id
// (token "p<id>"), the second 10 + the cache length the encoder was given
// (token "c<n>"; the encoder answers with n + 1, so chunks count up from c1
// until `forget()`). The joint emits each frame's token once and then the
// blank, except at prompt 9, where it emits "z" for ever. With `expectedMel`,
// the encoder compares its mel input with the expected one of its chunk and
// gives "X" in place of "c<n>" when they differ.

#include "tests/support/TestModels.hpp"

#include <QByteArray>
#include <QString>

#include <vector>

namespace veltrin::testing {

struct NemotronFolder {
    qint64 chunk = 4; // C
    qint64 pre = 2; // P
    qint64 total = 7; // ≥ P + C
    qint64 dim = 4;
    qint64 layers = 1;
    qint64 hidden = 3;
    std::vector<qint64> cacheChannel { 1, 2, 3 };
    std::vector<qint64> cacheTime { 1, 3, 2 };
    // Prompt code to id; ids 0 … 9.
    QByteArray prompts = R"({"auto": 5, "ja-JP": 3, "xx-cap": 9})";
    qint64 defaultPrompt = 7;
    bool camelCase = false;
    // Per chunk from the first, the 128 × (P + C) mel values the encoder should see, band by band.
    std::vector<std::vector<float>> expectedMel;
    // The joint throws at this frame value (10 + n for chunk n); −1 never.
    int failAt = -1;
    // Replace parts of the models, for the faults of outputs.
    QString encodedShape = QStringLiteral("[1, %1, 2]"); // %1: dim
    QString cacheChannelOut = QStringLiteral("x[\"cache_channel\"] + 0.0");
    QString hOut = QStringLiteral("x[\"h_in\"] + 1.0");
    QString logits = QStringLiteral("self.table[v, u]");
    QString encodedExpression; // empty: the scripted frames
    QByteArray encoderOutputs; // empty: all four, declared as the reader needs them
    QByteArray decoderOutputs; // empty: all three

    [[nodiscard]] QByteArray metadata() const;
    [[nodiscard]] TestModel encoder() const;
    [[nodiscard]] TestModel decoder() const;
    // Writes the two compiled models, "metadata.json" and "tokenizer.json" into `folder`.
    void write(const QString& folder) const;
};

} // namespace veltrin::testing
