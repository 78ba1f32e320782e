/*
 * Gives Model its fallback behaviour, wraps the floats of a run as Logits, and loads a folder into
 * a Context. Copies of a Logits share one buffer, and row() returns a span into it, so a span is
 * good only while one of those copies lives. argmax() goes through row() and so gets the same
 * range check.
 */
#include "platform/lm/LanguageModel.hpp"

#include "platform/lm/Decoder.hpp"
#include "platform/lm/Tokenizer.hpp"

#include <QDir>

#include <algorithm>
#include <stdexcept>

namespace veltrin::platform::lm {

Cache::~Cache() = default;
Model::~Model() = default;
Tokens::~Tokens() = default;

Interrupted::Interrupted()
    : std::runtime_error("the run was interrupted")
{
}

Logits Model::runUntil(
    std::span<const std::int32_t> tokens, Cache& cache, std::int64_t rows, const std::function<bool()>&)
{
    return run(tokens, cache, rows);
}

bool Model::keep(const Cache&, const QString&, QByteArrayView)
{
    return false;
}

std::unique_ptr<Cache> Model::kept(const QString&, QByteArrayView, std::int64_t)
{
    return nullptr;
}

Logits::Logits(std::shared_ptr<const float[]> values, std::int64_t rows, std::int64_t columns)
    : m_values(std::move(values))
    , m_rows(rows)
    , m_columns(columns)
{
}

Logits Logits::of(std::vector<float> values, std::int64_t columns)
{
    // Columns are tested first, so the remainder never divides by zero. An empty vector passes and
    // gives 0 rows.
    if (columns < 1 || std::int64_t(values.size()) % columns != 0)
        throw std::invalid_argument("logits must be whole rows");
    const auto rows = std::int64_t(values.size()) / columns;
    // The vector moves into shared ownership, and the pointer below aliases its floats while
    // keeping the vector alive, so no value is copied.
    auto shared = std::make_shared<std::vector<float>>(std::move(values));
    return Logits(std::shared_ptr<const float[]>(shared, shared->data()), rows, columns);
}

std::span<const float> Logits::row(std::int64_t row) const
{
    if (row < 0 || row >= m_rows)
        throw std::out_of_range("no such row of logits");
    return { m_values.get() + row * m_columns, std::size_t(m_columns) };
}

std::int32_t Logits::argmax(std::int64_t row) const
{
    const auto values = this->row(row);
    return std::int32_t(std::max_element(values.begin(), values.end()) - values.begin());
}

Context load(const QString& folder)
{
    Context context;
    context.model = Decoder::open(folder);
    // If this throws, the model already opened is released with `context`.
    context.tokens = Tokenizer::read(QDir(folder).filePath(QStringLiteral("tokenizer.json")));
    return context;
}

} // namespace veltrin::platform::lm
