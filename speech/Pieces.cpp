/*
 * Loads a JSON vocabulary into a map from token id to piece and spells ids with it. read() gives
 * the pairs in file order, and building a Pieces, directly or through sentencePieces(), filters
 * them into the map once. The header's text() calls append() for each id and hands its answer to
 * the next call, so joining a space depends on the id just before.
 */
#include "speech/Pieces.hpp"

#include "platform/json/Reader.hpp"
#include "platform/text/Words.hpp"

#include <limits>
#include <optional>

namespace veltrin {

PiecesError::PiecesError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

namespace {

// The number a key writes, when it is a decimal integer of 64 bits.
std::optional<qint64> tokenId(const QString& key)
{
    qsizetype at = 0;
    const bool negative = key.startsWith(QLatin1Char('-'));
    if (negative || key.startsWith(QLatin1Char('+')))
        at = 1;
    // Catches an empty key and a lone sign, which the digit loop would otherwise let through as 0.
    if (at == key.size())
        return std::nullopt;
    // The magnitude, up to 2^63 (the magnitude of the lowest 64-bit integer).
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (; at < key.size(); ++at) {
        const char16_t c = key[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tested before the multiplication so that it cannot wrap: 922337203685477580 may still
        // take a 7 in a positive key, but not an 8.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Unsigned negation wraps, so a magnitude of 2^63 becomes the lowest qint64 without signed
    // overflow.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

bool isSpecial(const QString& piece)
{
    // The length test leaves <> an ordinary piece.
    return piece.startsWith(QLatin1Char('<')) && piece.endsWith(QLatin1Char('>'))
        && platform::text::graphemes(piece).size() >= 3;
}

} // namespace

Pieces::Pieces(const Pairs& table)
{
    for (const auto& [key, piece] : table) {
        const auto id = tokenId(key);
        // Keys 7 and +7 are the same id, and try_emplace leaves the earlier piece in place.
        if (id && !isSpecial(piece))
            m_written.try_emplace(*id, piece);
    }
}

Pieces Pieces::sentencePieces(const Pairs& table)
{
    Pairs spaced = table;
    for (auto& [key, piece] : spaced)
        piece.replace(QChar(0x2581), QLatin1Char(' '));
    Pieces pieces(spaced);
    pieces.m_joinsSpaces = true;
    return pieces;
}

Pieces::Pairs Pieces::read(QByteArrayView json)
{
    platform::json::Members members;
    try {
        members = platform::json::parseMembers(json);
    } catch (const platform::json::ParseError& error) {
        throw PiecesError(
            QStringLiteral("the vocabulary is not a JSON object: ") + QString::fromStdString(error.what()));
    }
    Pairs pairs;
    pairs.reserve(members.size());
    for (auto& [key, value] : members) {
        auto piece = value.toString();
        if (!piece)
            throw PiecesError(QStringLiteral("the vocabulary's entry \"%1\" is not a string").arg(key));
        pairs.emplace_back(std::move(key), std::move(*piece));
    }
    return pairs;
}

const QString* Pieces::operator[](qint64 id) const
{
    const auto found = m_written.find(id);
    return found == m_written.end() ? nullptr : &found->second;
}

bool Pieces::append(QString& result, bool join, qint64 id) const
{
    const QString* piece = (*this)[id];
    if (!piece)
        return true;
    // With joining on, "a " followed by " b" gives "a b".
    if (join && result.endsWith(QLatin1Char(' ')) && piece->startsWith(QLatin1Char(' ')))
        result.chop(1);
    result += *piece;
    return m_joinsSpaces;
}

} // namespace veltrin
