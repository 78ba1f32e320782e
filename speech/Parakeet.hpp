#pragma once
// The speech reader of the Parakeet token-and-duration transducer, run as
// four compiled models. It decodes a take in overlapping windows of 238080
// samples (14.88 s at 16 kHz), each with a beam search of width 4, stitches
// consecutive windows at the quietest 80 ms frame of their overlap, and leans
// towards the favoured words: a hypothesis spelling one earns a bonus that is
// taken back when the word breaks off.
//
// Contract
// - Made and used on one thread at a time (the recogniser's worker); the
//   models may be shared with other readers.
// - The model folder holds "Preprocessor.mlmodelc", "Encoder.mlmodelc",
//   "Decoder.mlmodelc", "JointDecisionv3.mlmodelc" and the vocabulary
//   "parakeet_v3_vocab.json" (token id to piece, a plain space where a word
//   starts).
// - Building throws the models' `MLError` or `PiecesError`. A window whose
//   models fail, or give outputs the decode cannot use (an encoder output not
//   1024 channels wide, no token ids or duration, scores not one per id),
//   throws `MLError` and leaves the take as it was, so the next hear() tries
//   it again.
// - A window uses at most as many encoder frames as the encoder reports, as
//   it gives, and 188; a negative duration counts as 0, and no duration
//   moves further than the window's frames. A score that is not a number
//   counts as the lowest.

#include "platform/ml/ComputeUnits.hpp"
#include "platform/ml/Features.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Pieces.hpp"
#include "speech/Reader.hpp"

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

namespace veltrin {

class Parakeet final : public Reader {
public:
    static constexpr qint64 window = 238080; // samples
    static constexpr qint64 frame = 1280; // samples of one encoder frame, 80 ms
    static constexpr qint64 capacity = 240000; // samples the preprocessor takes
    static constexpr qint64 frames = 188; // encoder frames a window uses at most
    static constexpr qint64 channels = 1024; // width of an encoder frame
    static constexpr qint32 blank = 8192;
    static constexpr int beam = 4;
    static constexpr float margin = 12.0f; // log-probability below the best that a second candidate may lie
    static constexpr float firstBonus = 3.0f; // for the first piece of a favoured word
    static constexpr float laterBonus = 7.0f; // for each further piece
    static constexpr int tokensPerFrame = 2;
    static constexpr qint64 idle = 1280; // samples of silence a warm-up decodes

    // The four loaded models; throws the first failure, in load order.
    struct Graphs {
        Graphs(const QString& folder, platform::ComputeUnits units);

        platform::Model preprocessor;
        platform::Model encoder;
        platform::Model decoder;
        platform::Model joint;
    };

    // A node of the favoured-word tree: one step per character (grapheme).
    struct Node {
        std::unordered_map<QString, std::unique_ptr<Node>> next;
        bool whole = false; // a favoured word ends here
    };

    // A token of the take: its id, and the sample of the take where the
    // encoder frame it was emitted at starts.
    struct Said {
        qint32 id;
        qint64 at;
        bool operator==(const Said&) const = default;
    };

    // Reads the vocabulary of `folder`.
    Parakeet(const QString& folder, QString model, std::shared_ptr<const Graphs> graphs);

    [[nodiscard]] QString model() const override { return m_model; }
    [[nodiscard]] Instant ran() const override { return m_ran; }
    [[nodiscard]] QString settled() const override { return {}; }
    void warm() override;
    void forget() override;
    void learn(const QStringList& words) override;
    void prompt(const std::optional<QString>&) override { }
    void hear(std::span<const float> samples) override;
    [[nodiscard]] QString read() override;

    [[nodiscard]] const std::vector<Said>& said() const { return m_said; }
    [[nodiscard]] const Pieces& pieces() const { return m_pieces; }

private:
    struct Token {
        qint32 id;
        qint64 frame; // within the window
    };
    struct Guess;
    struct Joint;
    // A vocabulary piece split for the favoured-word tree.
    struct Piece {
        const QString* text = nullptr; // none for an id without a piece
        std::vector<QString> characters; // of the whole piece
        // The characters after the leading space, when the piece starts a
        // word: a space, then at least one letter. Empty otherwise.
        std::vector<QString> word;
    };

    // Decodes the window from `start` to the end of the take or one window on.
    void decode(qint64 start);
    // The tokens of one window of at most `capacity` samples.
    [[nodiscard]] std::vector<Token> tokens(std::span<const float> samples);
    // The start of the quietest whole frame from `from` on that ends before `to`; `from` when none fits.
    [[nodiscard]] qint64 quietest(qint64 from, qint64 to) const;
    [[nodiscard]] const Piece& piece(qint32 id);
    [[nodiscard]] static const Node* walk(const Node* node, const std::vector<QString>& characters);

    std::unique_ptr<Node> m_root;
    std::shared_ptr<const Graphs> m_graphs;
    QString m_model;
    Pieces m_pieces;
    std::unordered_map<qint32, Piece> m_split; // pieces split into characters, as met
    std::vector<float> m_heard; // every 16 kHz sample of the take
    std::vector<Said> m_said;
    qint64 m_start = 0; // where the next window starts
    qint64 m_covered = 0; // where the last decoded window ended; 0 before the first
    Instant m_ran;
};

} // namespace veltrin
