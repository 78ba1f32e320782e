#pragma once
// The text pieces of a speech model's tokens, from its vocabulary: a JSON
// object from token id (a decimal string) to the token's piece.
//
// Contract
// - A plain value. Building keeps a pair only when its key is a decimal
//   integer of 64 bits (an optional "+" or "-", then digits, nothing else) and
//   its piece is not a special token (at least 3 characters, counted as
//   graphemes, starting with "<" and ending with ">"); of two keys with the
//   same number, the first pair met wins.
// - `sentencePieces` first writes every U+2581 as a space and joins spaces:
//   a piece starting with a space never follows text that ends with one.
// - `text` appends the pieces of the ids in order, untrimmed; an id without a
//   piece adds nothing, and the next piece's leading space then joins a space
//   before it.
// - `read` gives a vocabulary file's pairs in the order the file writes them;
//   it throws `PiecesError` for text that is not JSON, not an object, or has
//   a value that is not a string.

#include <QByteArrayView>
#include <QString>

#include <ranges>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltrin {

class PiecesError : public std::runtime_error {
public:
    explicit PiecesError(const QString& reason);
};

class Pieces {
public:
    using Pairs = std::vector<std::pair<QString, QString>>;

    Pieces() = default;
    // The pieces as they stand, for vocabularies that mark word starts with a plain space.
    explicit Pieces(const Pairs& table);
    // For SentencePiece vocabularies.
    [[nodiscard]] static Pieces sentencePieces(const Pairs& table);

    [[nodiscard]] static Pairs read(QByteArrayView json);

    // The piece of `id`, or null.
    [[nodiscard]] const QString* operator[](qint64 id) const;
    [[nodiscard]] bool joinsSpaces() const { return m_joinsSpaces; }

    template <std::ranges::input_range Ids> [[nodiscard]] QString text(const Ids& ids) const
    {
        QString result;
        bool join = m_joinsSpaces;
        for (const auto id : ids)
            join = append(result, join, qint64(id));
        return result;
    }

private:
    // Appends the piece of `id` to `result`; answers whether the next piece joins spaces.
    bool append(QString& result, bool join, qint64 id) const;

    std::unordered_map<qint64, QString> m_written;
    bool m_joinsSpaces = false;
};

} // namespace veltrin
