#pragma once
// Synthetic Parakeet model folders for tests and benchmarks. The
// preprocessor hands the audio on; the encoder writes each frame's index into
// channel 0 of its output (one frame per 1280 samples, rounded up); the
// decoder carries the last token it was fed in element 0 of its output; and
// the joint looks its answer up by (frame, last token) in a scripted table.

#include "speech/Pieces.hpp"
#include "tests/support/TestModels.hpp"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace veltrin::testing {

struct JointStep {
    int frame;
    std::optional<qint32> last; // the last token fed; none: any token this table does not name
    std::vector<qint32> ids; // best first; four at most (padded with the blank at -100)
    std::vector<float> logits;
    qint32 duration = 1;
};

struct ParakeetScript {
    Pieces::Pairs vocabulary;
    std::vector<JointStep> steps; // an unlisted (frame, token): the blank, duration 1
    qint64 encoderFrames = 188; // the time extent of the encoder output
    qint64 encoderWidth = 1024;
    // TorchScript over `n` (the int32 [1] audio length) for "encoder_length".
    QString encoderLength = QStringLiteral("torch.div(n + 1279, 1280, rounding_mode='floor')");
    // TorchScript that replaces the joint's outputs, over `ids`, `logits` and `duration`.
    QString ids = QStringLiteral("ids");
    QString logits = QStringLiteral("logits");
    QString duration = QStringLiteral("duration");
};

// The four models by package name ("Encoder", ...).
[[nodiscard]] std::vector<std::pair<QString, TestModel>> parakeetModels(const ParakeetScript& script);
[[nodiscard]] QByteArray vocabularyJson(const Pieces::Pairs& vocabulary);
// A compiled model folder: "Encoder.mlmodelc", ..., and the vocabulary.
void writeParakeet(const QString& folder, const ParakeetScript& script);

} // namespace veltrin::testing
