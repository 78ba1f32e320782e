#pragma once
// A byte-level BPE tokenizer read from a model folder's "tokenizer.json".
//
// Contract
// - Loaded strictly: an NFC normaliser (or none), a Split pre-tokenizer
//   (Isolated, not inverted) followed by ByteLevel without prefix space or
//   regex of its own, a BPE model without dropout, unknown token, affixes,
//   byte fallback or merge skipping, and a ByteLevel decoder. Any other
//   component, a vocabulary that lacks a byte, a merge of unknown tokens, an
//   id used twice or an added token with other options refuses the file
//   (LoadError): the ids would not be the ones the model was trained on.
// - encode: with added tokens on, their texts are split out first and become
//   their ids; the rest (all of the text with them off) is normalised to NFC,
//   split by the pre-tokenizer's pattern (ICU syntax; its \s and \S read as
//   \p{White_Space} and \P{White_Space}, Unicode's white space), and each
//   piece's UTF-8 bytes are merged by rank.
// - decode: the bytes of the ids' tokens, read as UTF-8 (a broken sequence
//   becomes U+FFFD). Only tokens marked special are skipped; an id the
//   tokenizer does not know gives nothing.
// - Immutable once loaded; any number of threads may use it.

#include "platform/lm/LanguageModel.hpp"

#include <QByteArrayView>

#include <memory>

namespace veltrin::platform::lm {

class Tokenizer final : public Tokens {
public:
    [[nodiscard]] static std::unique_ptr<Tokenizer> parse(QByteArrayView json);
    [[nodiscard]] static std::unique_ptr<Tokenizer> read(const QString& path);

    ~Tokenizer() override;
    [[nodiscard]] std::vector<std::int32_t> encode(const QString& text, bool addedTokens) const override;
    [[nodiscard]] QString decode(std::span<const std::int32_t> ids, bool skipSpecial) const override;
    [[nodiscard]] std::optional<std::int32_t> id(const QString& token) const override;
    // One more than the largest id.
    [[nodiscard]] std::int32_t size() const;

private:
    struct Tables;
    explicit Tokenizer(std::unique_ptr<const Tables> tables);
    std::unique_ptr<const Tables> m_tables;
};

} // namespace veltrin::platform::lm
