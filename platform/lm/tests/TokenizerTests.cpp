/*
 * Checks a byte-level BPE tokenizer against known ids and against its own decoding. Most of the
 * tests share one tokenizer read from a fixture file; they compare ids, round trips and the
 * treatment of special and unknown ids. The strict-loading test instead builds a tiny
 * tokenizer.json in memory, proves that it works, then changes one part at a time and expects a
 * LoadError that names that part.
 */
#include "platform/lm/LoadError.hpp"
#include "platform/lm/Tokenizer.hpp"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace veltrin::platform::lm;

namespace {

const Tokenizer& fixture()
{
    // Read on the first call and kept until the program ends, so the reference returned stays
    // valid and the file is parsed once. If reading throws, the static stays unset and the next
    // call tries again.
    static const auto tokenizer
        = Tokenizer::read(QStringLiteral(VELTRIN_LM_FIXTURES) + QStringLiteral("/tokenizer.json"));
    return *tokenizer;
}

// The parentheses of this call keep the commas of a braced list from being taken as separate
// arguments of the EXPECT_EQ macro.
std::vector<std::int32_t> ids(std::initializer_list<std::int32_t> list)
{
    return list;
}

TEST(Tokenizer, EncodesAsTheVocabularyAndMergesSay)
{
    struct Case {
        QString text;
        bool addedTokens;
        std::vector<std::int32_t> expected;
    };
    // Ids are compared exactly, since a different split can decode to the same text. In "world!
    // How" the two spaces part: the first is 220 alone, the second belongs to 2585, " How". An
    // empty text gives no ids.
    const std::vector<Case> cases = {
        // The reply header: nine ids, the markers and the thinking block among them.
        { QStringLiteral("<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n"), true,
            ids({ 151645, 198, 151644, 77091, 198, 151667, 271, 151668, 271 }) },
        { QStringLiteral("<|im_start|>"), true, ids({ 151644 }) },
        // Matching off: the marker is plain text.
        { QStringLiteral("<|im_start|>"), false, ids({ 27, 91, 318, 4906, 91, 29 }) },
        { QStringLiteral("12345"), false, ids({ 16, 17, 18, 19, 20 }) },
        { QStringLiteral("HE'S here"), false, ids({ 1799, 13272, 1588 }) },
        // NFC first: e + combining acute is é, one token.
        { QStringLiteral("e\u0301"), false, ids({ 963 }) },
        // Vertical tab and next line are Unicode white space, not ICU's \s.
        { QStringLiteral("one\u000btwo"), false, ids({ 603, 199, 19789 }) },
        { QStringLiteral("one \u0085 two"), false, ids({ 603, 2139, 227, 1378 }) },
        // un + belie + vable, by merge rank.
        { QStringLiteral("unbelievable"), false, ids({ 359, 31798, 23760 }) },
        { QStringLiteral("Hello, world!  How are you?\n\nFine."), false,
            ids({ 9707, 11, 1879, 0, 220, 2585, 525, 498, 1939, 63716, 13 }) },
        { QString(), false, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixture().encode(c.text, c.addedTokens), c.expected) << c.text.toStdString();
}

TEST(Tokenizer, DecodesBackToTheNormalisedText)
{
    const QStringList phrases = {
        QStringLiteral("so this is is a warm up"),
        QStringLiteral("Können Sie mir bitte   die Datei schicken?"),
        QStringLiteral("je pense que c'est l'heure d'y aller\n\n"),
        QStringLiteral("明天下午三点开会，别忘了。"),
        QStringLiteral("今日はいい天気ですね"),
        QStringLiteral("Привет, как дела?"),
        QStringLiteral("नमस्ते दुनिया"),
        QStringLiteral("e\u0301te\u0301 \u00e9t\u00e9 🎉👍🏽 tabs\tand\u00a0nbsp\u2028"),
        QStringLiteral("\ufeffstarts with a byte-order mark"),
    };
    for (const auto& phrase : phrases) {
        // Encoding composes the text first, so the phrase itself cannot be expected back: e +
        // U+0301 returns as the single character é.
        const auto normal = phrase.normalized(QString::NormalizationForm_C);
        EXPECT_EQ(fixture().decode(fixture().encode(phrase, false), false), normal) << phrase.toStdString();
    }

    // The fixed seed gives the same strings on each run, so the round number printed on failure is
    // enough to find the string again.
    QRandomGenerator random(20240611);
    // Both ends are included. None of the ranges touches the surrogates U+D800 to U+DFFF, which
    // have no UTF-8 form and could not survive a round trip.
    const std::vector<std::pair<char32_t, char32_t>> ranges
        = { { 0x20, 0x7e }, { 0x00, 0x1f }, { 0xa0, 0x24f }, { 0x300, 0x36f }, { 0x400, 0x4ff }, { 0x4e00, 0x4fff },
              { 0x3040, 0x30ff }, { 0x1f300, 0x1f6ff }, { 0x2000, 0x206f } };
    for (int round = 0; round < 200; ++round) {
        std::u32string text;
        // The upper bound is excluded, so a string has 1 to 39 code points.
        const int length = int(random.bounded(1, 40));
        for (int i = 0; i < length; ++i) {
            const auto& [low, high] = ranges[random.bounded(std::uint32_t(ranges.size()))];
            // bounded(n) stops at n − 1, hence the + 1: for 0x20 to 0x7e it draws from 95 values,
            // and 0x7e can come up.
            text.push_back(char32_t(low + random.bounded(std::uint32_t(high - low + 1))));
        }
        const QString string = QString::fromStdU32String(text);
        EXPECT_EQ(
            fixture().decode(fixture().encode(string, false), false), string.normalized(QString::NormalizationForm_C))
            << round;
    }
}

TEST(Tokenizer, SkipsOnlySpecialTokensAndDropsUnknownIds)
{
    // Both kinds of added token are in this reply. Skipping removes <|im_end|>, which is special,
    // but keeps <think> and </think>, which are matched whole yet count as text.
    const auto reply = fixture().encode(QStringLiteral("<|im_end|>\n<think>\n\n</think>\n\nHi"), true);
    EXPECT_EQ(fixture().decode(reply, true), QStringLiteral("\n<think>\n\n</think>\n\nHi"));
    EXPECT_EQ(fixture().decode(reply, false), QStringLiteral("<|im_end|>\n<think>\n\n</think>\n\nHi"));
    // 151700 lies past the last id and -1 below the first; both vanish without ending the
    // decoding, so 9707 and 0 still join to "Hello!".
    EXPECT_EQ(fixture().decode(ids({ 9707, 151700, -1, 0 }), true), QStringLiteral("Hello!"));
    EXPECT_EQ(fixture().id(QStringLiteral("<|endoftext|>")), 151643);
    EXPECT_EQ(fixture().id(QStringLiteral("<think>")), 151667);
    EXPECT_EQ(fixture().id(QStringLiteral("Hello")), 9707);
    EXPECT_EQ(fixture().id(QStringLiteral("<|no such token|>")), std::nullopt);
    // One more than 151668, the id of </think>.
    EXPECT_EQ(fixture().size(), 151669);
}

// A tokenizer.json of the byte alphabet and one merge, with parts replaceable.
std::string smallTokenizer(const std::string& from = {}, const std::string& to = {})
{
    std::string vocab;
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        // Printable bytes stand for themselves; the others take the code points from 256 on, in
        // byte order. Bytes 0 to 32 come first among them, so a space (32) becomes 256 + 32 =
        // U+0120.
        const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
        const char32_t character = printable ? char32_t(byte) : char32_t(next++);
        QString token = QString::fromStdU32String(std::u32string(1, character));
        // Quote and backslash are the only characters here that JSON needs escaped, because the
        // control bytes have already been moved to 256 and above.
        if (token == u"\"" || token == u"\\")
            token.prepend(u'\\');
        vocab += (byte ? "," : "") + std::string("\"") + token.toStdString() + "\":" + std::to_string(byte);
    }
    // Ids 0 to 255 are the bytes themselves, so the merged token takes 256 and the added token
    // 257.
    vocab += ",\"ab\":256";
    std::string text
        = R"({"added_tokens":[{"id":257,"content":"<|end|>","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":true}],)"
          R"("normalizer":{"type":"NFC"},)"
          R"("pre_tokenizer":{"type":"Sequence","pretokenizers":[{"type":"Split","pattern":{"Regex":"\\s+|\\S+"},"behavior":"Isolated","invert":false},{"type":"ByteLevel","add_prefix_space":false,"trim_offsets":false,"use_regex":false}]},)"
          R"("post_processor":null,"decoder":{"type":"ByteLevel"},)"
          R"("model":{"type":"BPE","dropout":null,"unk_token":null,"continuing_subword_prefix":"","end_of_word_suffix":"","fuse_unk":false,"byte_fallback":false,"ignore_merges":false,"vocab":{)"
        + vocab + R"(},"merges":[["a","b"]]}})";
    // Replaces the first match only, so `from` must be long enough to pick out its part:
    // "type":"ByteLevel" occurs in the pre-tokenizer and in the decoder, and the decoder case
    // therefore includes the key.
    if (!from.empty()) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Tokenizer, LoadsStrictly)
{
    const auto small = Tokenizer::parse(QByteArray::fromStdString(smallTokenizer()));
    // <|end|> is taken out whole as 257. The pattern splits the rest into "abc", " " and "ab"; the
    // one merge turns a + b into 256, and c and the space stay as their bytes 99 and 32.
    EXPECT_EQ(small->encode(QStringLiteral("abc ab<|end|>"), true), ids({ 256, 99, 32, 256, 257 }));

    struct Case {
        std::string from;
        std::string to;
        const char* reason;
    };
    // The vocabulary cases rest on ids being byte values: 97 already belongs to "a", so giving it
    // to "ab" is a duplicate, and removing "A":65 leaves byte 65 without a token. The merge with
    // "zz" names a token that is not in the vocabulary.
    const std::vector<Case> cases = {
        { R"({"type":"NFC"})", R"({"type":"NFKC"})", "NFC" },
        { R"("behavior":"Isolated")", R"("behavior":"Removed")", "isolate" },
        { R"("add_prefix_space":false)", R"("add_prefix_space":true)", "prefix space" },
        { R"("decoder":{"type":"ByteLevel"})", R"("decoder":{"type":"Metaspace"})", "ByteLevel decoder" },
        { R"("post_processor":null)", R"("post_processor":{"type":"TemplateProcessing"})", "post-processor" },
        { R"("dropout":null)", R"("dropout":0.1)", "plain byte-level BPE" },
        { R"("byte_fallback":false)", R"("byte_fallback":true)", "plain byte-level BPE" },
        { R"("lstrip":false)", R"("lstrip":true)", "added tokens" },
        { R"([["a","b"]])", R"([["a","zz"]])", "lacks" },
        { R"(,"ab":256)", R"(,"ab":97)", "used twice" },
        { R"("A":65,)", "", "lacks a byte" },
        { R"("Regex":"\\s+|\\S+")", R"("Regex":"(")", "does not compile" },
        { R"("id":257,)", R"("id":-3,)", "no id or content" },
    };
    for (const auto& c : cases) {
        try {
            (void)Tokenizer::parse(QByteArray::fromStdString(smallTokenizer(c.from, c.to)));
            ADD_FAILURE() << c.to << ": accepted";
        } catch (const LoadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.to << ": " << error.what();
        }
    }
}

} // namespace
