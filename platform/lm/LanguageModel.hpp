#pragma once
// What a caller needs of a local chat model: a model that runs token ids
// through key-value caches and gives logits for every position, and the
// tokenizer that turns text into those ids and back. `Decoder` and `Tokenizer`
// are the implementations; tests put scripted ones in their place.
//
// Contract
// - A Cache holds the keys and values of the positions run so far, up to its
//   capacity. copy() gives an independent cache with the same positions;
//   truncate() forgets the positions from `length` on.
// - Model::run() appends the tokens' positions to the cache and returns the
//   logits of the last `rows` of them, one row each (the last position alone
//   for a prefill, every position to verify a draft). A run that would take
//   the cache past its capacity throws std::length_error and leaves the cache
//   as it was; so does a token id outside the vocabulary (std::out_of_range).
// - One thread at a time per model and cache; different caches of one model
//   may not run at once either.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace veltrin::platform::lm {

class Cache {
public:
    virtual ~Cache();
    [[nodiscard]] virtual std::unique_ptr<Cache> copy() const = 0;
    [[nodiscard]] virtual std::int64_t length() const = 0;
    [[nodiscard]] virtual std::int64_t capacity() const = 0;
    virtual void truncate(std::int64_t length) = 0;
};

// Logits of a run: `rows()` rows (one per token) of `columns()` values.
class Logits {
public:
    Logits() = default;
    Logits(std::shared_ptr<const float[]> values, std::int64_t rows, std::int64_t columns);
    [[nodiscard]] static Logits of(std::vector<float> values, std::int64_t columns);

    [[nodiscard]] std::int64_t rows() const { return m_rows; }
    [[nodiscard]] std::int64_t columns() const { return m_columns; }
    [[nodiscard]] std::span<const float> row(std::int64_t row) const;
    // The column of the largest value of a row, the first on a tie.
    [[nodiscard]] std::int32_t argmax(std::int64_t row) const;

private:
    std::shared_ptr<const float[]> m_values;
    std::int64_t m_rows = 0;
    std::int64_t m_columns = 0;
};

// Thrown by Model::runUntil() when the run gave up.
class Interrupted : public std::runtime_error {
public:
    Interrupted();
};

class Model {
public:
    virtual ~Model();
    // An empty cache for up to `capacity` positions (at most the positions
    // the model was made for).
    [[nodiscard]] virtual std::unique_ptr<Cache> cache(std::int64_t capacity) = 0;
    [[nodiscard]] virtual Logits run(std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows) = 0;
    // run(), giving up (Interrupted, the cache as it was) as soon as
    // `expired` answers true when the model asks it between the steps of the
    // run. A model that runs in one piece (the default) never asks.
    [[nodiscard]] virtual Logits runUntil(
        std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows, const std::function<bool()>& expired);

    // Caches kept between runs of the program. keep() writes the positions
    // `cache` holds to `path` under `key` (32 bytes that name what was run:
    // the model and the tokens), under a temporary name renamed only once
    // whole; false when nothing was written. kept() gives them back as a
    // cache of `capacity` when `path` holds a whole file keep() wrote for a
    // model of this shape and this key, and null for anything else: a missing,
    // short, altered or foreign file is never trusted. A model that keeps no
    // caches (the default) writes nothing and finds nothing.
    virtual bool keep(const Cache& cache, const QString& path, QByteArrayView key);
    [[nodiscard]] virtual std::unique_ptr<Cache> kept(const QString& path, QByteArrayView key, std::int64_t capacity);
};

class Tokens {
public:
    virtual ~Tokens();
    // Ids of `text`; with `addedTokens` the added tokens ("<|im_start|>") in
    // it become their ids, without they are plain text.
    [[nodiscard]] virtual std::vector<std::int32_t> encode(const QString& text, bool addedTokens) const = 0;
    // The text of `ids`; an id the tokenizer does not know gives nothing.
    [[nodiscard]] virtual QString decode(std::span<const std::int32_t> ids, bool skipSpecial) const = 0;
    // The id of a token's text, added tokens included.
    [[nodiscard]] virtual std::optional<std::int32_t> id(const QString& token) const = 0;
};

struct Context {
    std::unique_ptr<Model> model;
    std::unique_ptr<Tokens> tokens;
};

// Makes the context of a model folder; throws when the folder is refused.
using Loader = std::function<Context(const QString& folder)>;

// The decoder and tokenizer of a folder that holds "config.json", the
// safetensors weights and "tokenizer.json".
[[nodiscard]] Context load(const QString& folder);

} // namespace veltrin::platform::lm
