/*
 * Turns text into token ids and back with byte-level BPE, driven by tables built from a
 * tokenizer.json. Parsing checks the JSON piece by piece and throws a LoadError at the first
 * setting it does not implement, so a tokenizer exists only when its tables are complete; after
 * that they are const and shared by the lookups. Encoding cuts the text at added tokens,
 * normalises and splits the stretches between them with the pattern, then merges the bytes of each
 * piece by rank. Decoding joins the bytes of the ids and reads them as UTF-8 in one go.
 */
#include "platform/lm/Tokenizer.hpp"

#include "platform/json/Reader.hpp"
#include "platform/lm/LoadError.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/text/Regex.hpp"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>

namespace veltrin::platform::lm {

namespace {

// Exclusive upper bound for ids, 4194304. The byte table is a vector indexed by id, so this also
// limits how far a single large id can make it grow, and it keeps ids well inside 32 bits.
constexpr std::int64_t largestId = 1 << 22;

// Does not return, which is what lets the callers dereference a pointer or optional right after
// the check that refuses its absence.
[[noreturn]] void refuse(const std::string& reason)
{
    throw LoadError("tokenizer.json: " + reason);
}

const json::Value* member(const json::Object& object, const char* key)
{
    const auto found = object.find(QString::fromLatin1(key));
    return found == object.end() ? nullptr : &found->second;
}

// The reference points into the parent's JSON tree, so it is valid only while the parsed root
// lives.
const json::Object& object(const json::Object& parent, const char* key)
{
    const json::Value* value = member(parent, key);
    if (!value || !value->object())
        refuse(std::string("no \"") + key + "\" object");
    return *value->object();
}

// A missing or non-string type gives an empty string, which matches none of the names compared
// against, so such a component is refused like one of an unknown type.
QString type(const json::Object& component)
{
    return member(component, "type") ? member(component, "type")->toString().value_or(QString()) : QString();
}

// Absent and null count as false. A value that is not a boolean does not: its toBool() is empty,
// and an empty optional differs from false.
bool isFalse(const json::Object& component, const char* key)
{
    const json::Value* value = member(component, key);
    return !value || value->isNull() || value->toBool() == false;
}

// Absent, null and the empty string pass; a value of another kind does not, since an empty
// optional differs from any string.
bool isEmptyText(const json::Object& component, const char* key)
{
    const json::Value* value = member(component, key);
    return !value || value->isNull() || value->toString() == QString();
}

// The printable stand-ins of the byte-level alphabet: bytes that are printable
// Latin-1 stand for themselves, the others for U+0100 on, in byte order.
std::array<char32_t, 256> byteCharacters()
{
    std::array<char32_t, 256> characters {};
    char32_t next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        // Example: bytes 0 to 32 are all outside these ranges, so the space (32) becomes 256 + 32
        // = U+0120. Byte 173 is the last one moved, to U+0143.
        const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
        characters[std::size_t(byte)] = printable ? char32_t(byte) : next++;
    }
    return characters;
}

// The bytes a vocabulary entry stands for; none when it holds a character
// outside the byte-level alphabet.
std::optional<std::string> bytesOf(const QString& token, const std::unordered_map<char32_t, char>& bytes)
{
    std::string result;
    // Goes by code points rather than UTF-16 units, so a character beyond the BMP is looked up
    // whole and rejected as one.
    for (const char32_t character : token.toUcs4()) {
        const auto found = bytes.find(character);
        if (found == bytes.end())
            return std::nullopt;
        result.push_back(found->second);
    }
    return result;
}

// ICU's \s is narrower than Unicode's White_Space; the pattern means the latter.
QString unicodeWhiteSpace(const QString& pattern)
{
    QString result;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A backslash and the character after it are consumed together. In an escaped backslash
        // followed by the letter s, the second backslash is therefore not taken for the start of a
        // \s. A lone backslash at the end is copied as it is.
        if (pattern[i] == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == u's')
                result += QStringLiteral("\\p{White_Space}");
            else if (next == u'S')
                result += QStringLiteral("\\P{White_Space}");
            else
                result += QStringView(pattern).mid(i, 2);
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

std::uint64_t pairKey(std::int32_t left, std::int32_t right)
{
    // Each id goes through uint32 first, so that a negative one could not spread its sign bits
    // over the other half. Example: (1, 2) gives 1 * 2^32 + 2 = 4294967298.
    return (std::uint64_t(std::uint32_t(left)) << 32) | std::uint32_t(right);
}

} // namespace

struct Tokenizer::Tables {
    struct Added {
        QString content;
        std::int32_t id = 0;
        bool special = false;
    };
    struct Merge {
        // Position in the merges list; the lower rank is applied first.
        std::int32_t rank = 0;
        // The id of the token made of both parts' bytes.
        std::int32_t merged = 0;
    };
    bool nfc = false;
    // A placeholder until parse() sets the pattern read from the file.
    platform::text::Regex pattern { QString() };
    std::unordered_map<std::string, std::int32_t> ids;
    std::vector<std::string> bytes; // by id; empty for an id without a vocabulary entry
    // The id of each single byte, where bpe() starts; parse() refuses a vocabulary in which one is
    // missing.
    std::array<std::int32_t, 256> byteIds {};
    std::unordered_map<std::uint64_t, Merge> merges;
    std::vector<Added> added; // longest first
    // From id to index in added, so it must be rebuilt whenever added is reordered.
    std::unordered_map<std::int32_t, std::size_t> addedById;
    std::unordered_map<QString, std::int32_t> addedByText;

    void bpe(const std::string& piece, std::vector<std::int32_t>& out) const;
    void plain(const QString& text, std::vector<std::int32_t>& out) const;
};

// Starts with one symbol per byte and joins neighbours, lowest rank first, until no adjacent pair
// has a merge. The symbols form a linked list inside a vector, so a join is a change of links and
// indices stay valid. Pairs wait in a heap and are checked when popped, because earlier joins may
// have changed them. The piece must not be empty, since the last symbol is accessed
// unconditionally; plain() sees to that.
void Tokenizer::Tables::bpe(const std::string& piece, std::vector<std::int32_t>& out) const
{
    struct Symbol {
        std::int32_t id;
        int previous;
        int next;
    };
    std::vector<Symbol> symbols;
    symbols.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i)
        symbols.push_back({ byteIds[static_cast<unsigned char>(piece[i])], int(i) - 1, int(i + 1) });
    symbols.back().next = -1;

    struct Candidate {
        std::int32_t rank;
        int left;
        std::int32_t leftId;
        std::int32_t rightId;
        bool operator>(const Candidate& other) const
        {
            // With std::greater this puts the lowest rank on top and, among equals, the leftmost
            // pair. Example: "aaa" with a merge for "a a" offers positions 0 and 1 at the same
            // rank; position 0 wins and the result is "aa", "a".
            return rank != other.rank ? rank > other.rank : left > other.left;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    const auto offer = [&](int left) {
        const int right = symbols[std::size_t(left)].next;
        if (right < 0)
            return;
        const auto found = merges.find(pairKey(symbols[std::size_t(left)].id, symbols[std::size_t(right)].id));
        // The ids are stored with the position so that a later pop can tell whether the pair is
        // still the one that was offered.
        if (found != merges.end())
            heap.push({ found->second.rank, left, symbols[std::size_t(left)].id, symbols[std::size_t(right)].id });
    };
    for (int i = 0; i + 1 < int(symbols.size()); ++i)
        offer(i);
    while (!heap.empty()) {
        const Candidate best = heap.top();
        heap.pop();
        Symbol& left = symbols[std::size_t(best.left)];
        // Outdated candidates are dropped here instead of being searched for in the heap. Example:
        // in "abc" with "a b" at rank 0 and "b c" at rank 1, joining "ab" sets the symbol of "b"
        // to -1, so the candidate at position 1 is skipped when its turn comes.
        if (left.id < 0 || left.next < 0 || left.id != best.leftId)
            continue;
        Symbol& right = symbols[std::size_t(left.next)];
        // The left symbol may be unchanged while its neighbour has grown by a merge of its own;
        // that pair was offered anew at that time.
        if (right.id != best.rightId)
            continue;
        left.id = merges.at(pairKey(best.leftId, best.rightId)).merged;
        // Marks the absorbed symbol as dead, though its slot stays, so that indices held in the
        // heap keep their meaning.
        right.id = -1;
        left.next = right.next;
        if (right.next >= 0)
            symbols[std::size_t(right.next)].previous = best.left;
        // The joined symbol forms new pairs on both sides, and these are the only pairs the join
        // created.
        if (left.previous >= 0)
            offer(left.previous);
        offer(best.left);
    }
    // Slot 0 can start the walk because a join absorbs the right symbol, and slot 0 is not to the
    // right of anything.
    for (int i = 0; i >= 0; i = symbols[std::size_t(i)].next)
        out.push_back(symbols[std::size_t(i)].id);
}

// Encodes text that holds no added tokens to be recognised, appending to out. Merges do not cross
// the borders of the pieces the pattern makes.
void Tokenizer::Tables::plain(const QString& text, std::vector<std::int32_t>& out) const
{
    if (text.isEmpty())
        return;
    const QString normal = nfc ? platform::text::normalized(text, platform::text::NormalForm::nfc) : text;
    qsizetype at = 0;
    // Skips empty ranges, which arise between adjacent matches or from an empty match, as bpe()
    // needs at least one byte.
    const auto piece = [&](qsizetype from, qsizetype to) {
        if (to > from)
            bpe(QStringView(normal).mid(from, to - from).toUtf8().toStdString(), out);
    };
    // Matches and the gaps between them each become a piece, so no text is lost. Example: one
    // match over 2 to 5 in a text of 7 units gives the pieces 0-2, 2-5 and 5-7.
    for (const auto& match : pattern.allMatches(normal)) {
        piece(at, match.range.start);
        piece(match.range.start, match.range.end());
        at = match.range.end();
    }
    piece(at, normal.size());
}

Tokenizer::Tokenizer(std::unique_ptr<const Tables> tables)
    : m_tables(std::move(tables))
{
}

// Defined here, where Tables is a complete type, as the unique_ptr needs that to delete it.
Tokenizer::~Tokenizer() = default;

// Accepts just the configuration that encode() and decode() implement and refuses others, since a
// setting silently ignored would give different ids from those the model was trained on. The
// tables are handed over only after the last check.
std::unique_ptr<Tokenizer> Tokenizer::parse(QByteArrayView text)
{
    json::Value root;
    // Turns the JSON reader's exception into a LoadError, so that callers meet bad syntax and
    // unsupported content as the same kind of failure.
    try {
        root = json::parse(text);
    } catch (const json::ParseError& error) {
        refuse(std::string("not JSON: ") + error.what());
    }
    const json::Object* top = root.object();
    if (!top)
        refuse("not an object");
    auto tables = std::make_unique<Tables>();

    if (const json::Value* normalizer = member(*top, "normalizer"); normalizer && !normalizer->isNull()) {
        if (!normalizer->object() || type(*normalizer->object()) != u"NFC")
            refuse("only an NFC normaliser is supported");
        tables->nfc = true;
    }

    const json::Object& pre = object(*top, "pre_tokenizer");
    const json::Array* steps
        = type(pre) == u"Sequence" && member(pre, "pretokenizers") ? member(pre, "pretokenizers")->array() : nullptr;
    if (!steps || steps->size() != 2 || !(*steps)[0].object() || !(*steps)[1].object())
        refuse("the pre-tokenizer must be a Split followed by ByteLevel");
    const json::Object& split = *(*steps)[0].object();
    const json::Object& byteLevel = *(*steps)[1].object();
    const json::Value* patternValue = member(split, "pattern");
    const json::Value* regex
        = patternValue && patternValue->object() ? member(*patternValue->object(), "Regex") : nullptr;
    // "Isolated" means that each match is a piece of its own, with the text between matches kept
    // as pieces too, which is how plain() cuts.
    if (type(split) != u"Split" || !regex || !regex->toString() || member(split, "behavior") == nullptr
        || member(split, "behavior")->toString() != u"Isolated" || !isFalse(split, "invert"))
        refuse("the Split pre-tokenizer must isolate the matches of a regular expression");
    if (type(byteLevel) != u"ByteLevel" || !isFalse(byteLevel, "add_prefix_space") || !isFalse(byteLevel, "use_regex"))
        refuse("the ByteLevel pre-tokenizer must add no prefix space and use no regex of its own");
    tables->pattern = platform::text::Regex(unicodeWhiteSpace(*regex->toString()));
    if (!tables->pattern.isValid())
        refuse("the Split pattern does not compile: " + tables->pattern.error().toStdString());

    const json::Object& decoder = object(*top, "decoder");
    if (type(decoder) != u"ByteLevel")
        refuse("only a ByteLevel decoder is supported");
    // Only checked: nothing is stored from it, and encode() puts no tokens of its own around the
    // text.
    if (const json::Value* post = member(*top, "post_processor"); post && !post->isNull()) {
        if (!post->object() || type(*post->object()) != u"ByteLevel")
            refuse("only a ByteLevel post-processor is supported");
    }

    const json::Object& model = object(*top, "model");
    // These options would change how pieces are merged or which ids come out. An unknown token has
    // no use here, since each byte is required to have an id further down.
    if (type(model) != u"BPE" || !isFalse(model, "dropout") || !isFalse(model, "byte_fallback")
        || !isFalse(model, "ignore_merges") || !isEmptyText(model, "unk_token")
        || !isEmptyText(model, "continuing_subword_prefix") || !isEmptyText(model, "end_of_word_suffix"))
        refuse("the model must be plain byte-level BPE");

    const auto characters = byteCharacters();
    std::unordered_map<char32_t, char> bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes.emplace(characters[std::size_t(byte)], char(byte));

    const json::Object& vocab = object(model, "vocab");
    for (const auto& [token, value] : vocab) {
        const auto id = value.toInteger();
        if (!id || *id < 0 || *id >= largestId)
            refuse("the id of a vocabulary entry is out of bounds");
        const auto raw = bytesOf(token, bytes);
        if (!raw || raw->empty())
            refuse("a vocabulary entry is not byte-level text");
        if (std::size_t(*id) >= tables->bytes.size())
            tables->bytes.resize(std::size_t(*id) + 1);
        // An empty slot means an unused id, which holds because empty entries were refused above.
        // The emplace catches the other direction, two ids for the same bytes.
        if (!tables->bytes[std::size_t(*id)].empty() || !tables->ids.emplace(*raw, std::int32_t(*id)).second)
            refuse("a vocabulary id or entry is used twice");
        tables->bytes[std::size_t(*id)] = *raw;
    }
    // With an id for each of the 256 bytes, bpe() can start on any input without an unknown case.
    for (int byte = 0; byte < 256; ++byte) {
        const auto found = tables->ids.find(std::string(1, char(byte)));
        if (found == tables->ids.end())
            refuse("the vocabulary lacks a byte");
        tables->byteIds[std::size_t(byte)] = found->second;
    }

    const json::Value* mergeList = member(model, "merges");
    if (!mergeList || !mergeList->array())
        refuse("no merges list");
    std::int32_t rank = 0;
    for (const auto& merge : *mergeList->array()) {
        QString left;
        QString right;
        if (const auto pair = merge.toString()) {
            // A space can only be the separator, because the space byte is written as U+0120
            // inside tokens. No space gives -1 and a leading one gives 0, both refused; a trailing
            // one leaves an empty right part, which the vocabulary lookup below fails to find.
            const auto space = pair->indexOf(u' ');
            if (space <= 0 || pair->indexOf(u' ', space + 1) >= 0)
                refuse("a merge is not two tokens");
            left = pair->left(space);
            right = pair->mid(space + 1);
        } else if (const json::Array* parts = merge.array();
                   parts && parts->size() == 2 && (*parts)[0].toString() && (*parts)[1].toString()) {
            left = *(*parts)[0].toString();
            right = *(*parts)[1].toString();
        } else {
            refuse("a merge is not two tokens");
        }
        const auto leftBytes = bytesOf(left, bytes);
        const auto rightBytes = bytesOf(right, bytes);
        if (!leftBytes || !rightBytes)
            refuse("a merge is not byte-level text");
        const auto leftId = tables->ids.find(*leftBytes);
        const auto rightId = tables->ids.find(*rightBytes);
        const auto merged = tables->ids.find(*leftBytes + *rightBytes);
        if (leftId == tables->ids.end() || rightId == tables->ids.end() || merged == tables->ids.end())
            refuse("a merge names a token the vocabulary lacks");
        // The rank goes up for each list entry. If a pair is listed twice, emplace keeps the first
        // entry and with it the lower rank.
        tables->merges.emplace(pairKey(leftId->second, rightId->second), Tables::Merge { rank++, merged->second });
    }

    if (const json::Value* addedList = member(*top, "added_tokens"); addedList && !addedList->isNull()) {
        if (!addedList->array())
            refuse("added_tokens is not a list");
        for (const auto& entry : *addedList->array()) {
            const json::Object* token = entry.object();
            // A missing, non-integer or non-object entry ends up as -1, so the range check below
            // refuses them together. Past that check token is known not to be null.
            const qint64 id = token && member(*token, "id") ? member(*token, "id")->toInteger().value_or(-1) : -1;
            const auto content
                = token && member(*token, "content") ? member(*token, "content")->toString() : std::nullopt;
            if (id < 0 || id >= largestId || !content || content->isEmpty())
                refuse("an added token has no id or content");
            // encode() compares added tokens literally with the text as given, before
            // normalisation, so none of these options could be honoured.
            if (!isFalse(*token, "lstrip") || !isFalse(*token, "rstrip") || !isFalse(*token, "single_word")
                || !isFalse(*token, "normalized"))
                refuse("added tokens that strip, match single words or are normalised are not supported");
            const bool special = member(*token, "special") && member(*token, "special")->toBool() == true;
            if (!tables->addedByText.emplace(*content, std::int32_t(id)).second
                || tables->addedById.count(std::int32_t(id)) != 0)
                refuse("an added token is given twice");
            // This index is provisional and is replaced after the sort; until then the map serves
            // to detect a repeated id.
            tables->addedById.emplace(std::int32_t(id), tables->added.size());
            tables->added.push_back({ *content, std::int32_t(id), special });
        }
    }
    // Longest first makes encode()'s first hit the longest one: of "<a>" and "<a>b", the latter is
    // found where both match.
    std::stable_sort(tables->added.begin(), tables->added.end(),
        [](const Tables::Added& a, const Tables::Added& b) { return a.content.size() > b.content.size(); });
    for (std::size_t i = 0; i < tables->added.size(); ++i)
        tables->addedById[tables->added[i].id] = i;

    return std::unique_ptr<Tokenizer>(new Tokenizer(std::move(tables)));
}

std::unique_ptr<Tokenizer> Tokenizer::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse("cannot be read");
    // Checked before reading, so that an oversized file is not loaded into memory; exactly 256 MiB
    // still passes.
    if (file.size() > (256 << 20))
        refuse("is too large");
    return parse(file.readAll());
}

// Scans for added tokens from left to right and encodes the stretches between them separately.
// With addedTokens false, text that spells an added token is encoded as ordinary characters and
// does not yield its id.
std::vector<std::int32_t> Tokenizer::encode(const QString& text, bool addedTokens) const
{
    std::vector<std::int32_t> out;
    if (!addedTokens || m_tables->added.empty()) {
        m_tables->plain(text, out);
        return out;
    }
    qsizetype from = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const auto found = std::find_if(m_tables->added.begin(), m_tables->added.end(),
            [&](const Tables::Added& token) { return QStringView(text).mid(at).startsWith(token.content); });
        if (found == m_tables->added.end()) {
            ++at;
            continue;
        }
        // The stretch from the end of the last added token up to this one; it is empty when two
        // follow each other, and plain() then adds nothing.
        m_tables->plain(text.mid(from, at - from), out);
        out.push_back(found->id);
        at += found->content.size();
        from = at;
    }
    m_tables->plain(text.mid(from), out);
    return out;
}

// Ids that belong to neither table are skipped without an error. The bytes are collected first and
// converted once at the end, because one character may be spread over several tokens: "é" is the
// two bytes C3 A9, which separate ids can carry.
QString Tokenizer::decode(std::span<const std::int32_t> ids, bool skipSpecial) const
{
    QByteArray bytes;
    for (const std::int32_t id : ids) {
        // Added tokens are looked up first, so an id that is also in the vocabulary gives the
        // added token's text and obeys skipSpecial.
        if (const auto added = m_tables->addedById.find(id); added != m_tables->addedById.end()) {
            const auto& token = m_tables->added[added->second];
            if (!(skipSpecial && token.special))
                bytes += token.content.toUtf8();
        } else if (id >= 0 && std::size_t(id) < m_tables->bytes.size()) {
            const std::string& raw = m_tables->bytes[std::size_t(id)];
            bytes.append(raw.data(), qsizetype(raw.size()));
        }
    }
    // fromUtf8 would drop a byte-order mark the reply starts with.
    return QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom)(bytes);
}

std::optional<std::int32_t> Tokenizer::id(const QString& token) const
{
    if (const auto added = m_tables->addedByText.find(token); added != m_tables->addedByText.end())
        return added->second;
    const auto characters = byteCharacters();
    std::unordered_map<char32_t, char> bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes.emplace(characters[std::size_t(byte)], char(byte));
    const auto raw = bytesOf(token, bytes);
    if (!raw)
        return std::nullopt;
    const auto found = m_tables->ids.find(*raw);
    return found == m_tables->ids.end() ? std::nullopt : std::optional(found->second);
}

// One more than the largest id, not the number of tokens: gaps between ids count too. Added tokens
// can lie beyond the vocabulary, so with vocabulary ids up to 99 and an added token 105 the result
// is 106.
std::int32_t Tokenizer::size() const
{
    std::int32_t largest = std::int32_t(m_tables->bytes.size());
    for (const auto& token : m_tables->added)
        largest = std::max(largest, token.id + 1);
    return largest;
}

} // namespace veltrin::platform::lm
