/*
 * Pins down the exact bytes the JSON writer produces and checks that the reader gets the same
 * value back. Tables of strings and numbers go through write and are compared with literal JSON;
 * further tests fix the key order and the compact and pretty layouts. The round-trip tests feed
 * written text to parse and rely on Value equality, which tells an integer from a double. The last
 * two go further: random doubles are compared bit by bit, and one canonical text must come back
 * unchanged.
 */
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "platform/json/tests/ValuePrinter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

using namespace veltrin::platform::json;

namespace {

// Reads up to the first zero code unit, so arrays passed in must end in 0 and a string holding
// U+0000 cannot be made this way; the "nul" case builds its string from a QChar instead.
QString text(const char16_t* utf16)
{
    return QString::fromUtf16(utf16);
}

struct Escape {
    const char* name;
    QString string;
    QByteArray json;
};

void PrintTo(const Escape& c, std::ostream* os)
{
    *os << c.name;
}

class WriterEscapes : public ::testing::TestWithParam<Escape> { };

TEST_P(WriterEscapes, string)
{
    const Escape& c = GetParam();
    EXPECT_EQ(write(Value(c.string)), c.json);
}

const char16_t loneHigh[] = { u'a', 0xd83d, u'b', 0 };
const char16_t loneLow[] = { 0xde00, 0 };
const char16_t reversedPair[] = { 0xde00, 0xd83d, 0 };

// An unpaired surrogate is written as U+FFFD, the bytes EF BF BD, once per stray code unit, so the
// reversed pair gives two of them. The literal of the lone high surrogate is split before its b,
// since \xbdb would be read as a single hex escape.
INSTANTIATE_TEST_SUITE_P(Strings, WriterEscapes,
    ::testing::Values(Escape { "plain", QStringLiteral("text"), R"("text")" }, Escape { "empty", QString(), R"("")" },
        Escape { "quote", QStringLiteral("a\"b"), R"("a\"b")" },
        Escape { "backslash", QStringLiteral("a\\b"), R"("a\\b")" },
        Escape { "slash", QStringLiteral("https://x/y"), R"("https:\/\/x\/y")" },
        Escape { "namedControls", QStringLiteral("\b\f\n\r\t"), R"("\b\f\n\r\t")" },
        Escape { "nul", QString(QChar(u'\0')), R"("\u0000")" },
        Escape { "otherControls", QStringLiteral("\x01\x1f\x0b"), R"("\u0001\u001f\u000b")" },
        Escape { "deleteIsRaw", QStringLiteral("\x7f"), "\"\x7f\"" },
        Escape { "latinIsRawUtf8", text(u"é"), "\"\xc3\xa9\"" },
        Escape { "lineSeparatorIsRaw", text(u"\u2028\u2029"), "\"\xe2\x80\xa8\xe2\x80\xa9\"" },
        Escape { "emojiIsRawUtf8", text(u"😀"), "\"\xf0\x9f\x98\x80\"" },
        Escape { "loneHighSurrogate", text(loneHigh),
            "\"a\xef\xbf\xbd"
            "b\"" },
        Escape { "loneLowSurrogateAtEnd", text(loneLow), "\"\xef\xbf\xbd\"" },
        Escape { "reversedPair", text(reversedPair), "\"\xef\xbf\xbd\xef\xbf\xbd\"" }),
    [](const auto& info) { return std::string(info.param.name); });

struct Written {
    const char* name;
    Value value;
    QByteArray json;
};

void PrintTo(const Written& c, std::ostream* os)
{
    *os << c.name;
}

class WriterNumbers : public ::testing::TestWithParam<Written> { };

TEST_P(WriterNumbers, compactForm)
{
    const Written& c = GetParam();
    EXPECT_EQ(write(c.value), c.json);
}

// A double with a whole value keeps ".0" or an exponent, which sets 1.0 apart from the integer 1
// in the text. NaN and the infinities have no JSON number, so null stands in for them and they do
// not survive a round trip.
INSTANTIATE_TEST_SUITE_P(Numbers, WriterNumbers,
    ::testing::Values(Written { "int64Maximum", Value(std::numeric_limits<qint64>::max()), "9223372036854775807" },
        Written { "int64Minimum", Value(std::numeric_limits<qint64>::min()), "-9223372036854775808" },
        Written { "zero", Value(0), "0" }, Written { "shortestFraction", Value(0.1), "0.1" },
        Written { "wholeDoubleKeepsFraction", Value(1.0), "1.0" }, Written { "negativeZero", Value(-0.0), "-0.0" },
        Written { "largeDoubleUsesExponent", Value(1e21), "1e+21" },
        Written { "wholeDoubleBelowExponentForm", Value(123456789.0), "123456789.0" },
        Written { "tiny", Value(5e-324), "5e-324" },
        Written { "largest", Value(std::numeric_limits<double>::max()), "1.7976931348623157e+308" },
        Written { "nanIsNull", Value(std::numeric_limits<double>::quiet_NaN()), "null" },
        Written { "infinityIsNull", Value(-std::numeric_limits<double>::infinity()), "null" },
        Written { "booleans", Value(Array { true, false, Value() }), "[true,false,null]" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriterObjects, keysInUtf16CodeUnitOrder)
{
    // U+FF01 sorts after the surrogates of U+1F600 in UTF-16, before it by code point.
    const Object members {
        { text(u"\uff01"), Value(1) },
        { text(u"😀"), Value(2) },
        { QStringLiteral("b"), Value(3) },
        { QStringLiteral("B"), Value(4) },
        { QStringLiteral("a"), Value(5) },
    };
    // Code units decide the order: B (0x42), a (0x61), b (0x62), then the emoji, whose first unit
    // is 0xD83D, then 0xFF01.
    EXPECT_EQ(write(Value(members)), "{\"B\":4,\"a\":5,\"b\":3,\"\xf0\x9f\x98\x80\":2,\"\xef\xbc\x81\":1}");
    // Input order is not kept, and the nested object is sorted as well.
    EXPECT_EQ(write(parse(R"({"b":1,"a":{"d":2,"c":3}})")), R"({"a":{"c":3,"d":2},"b":1})");
}

// Puts empty containers inside a filled one, an escaped newline in a string and a null in a nested
// object, so one value covers the layout rules of both styles.
const Value sample(Object {
    { QStringLiteral("list"), Value(Array { 1, Value(Array {}), Value(Object {}) }) },
    { QStringLiteral("name"), Value(QStringLiteral("a b\nc")) },
    { QStringLiteral("nested"), Value(Object { { QStringLiteral("x"), Value() } }) },
});

TEST(WriterStyles, compactHasNoWhitespace)
{
    EXPECT_EQ(write(sample), R"({"list":[1,[],{}],"name":"a b\nc","nested":{"x":null}})");
    EXPECT_EQ(write(sample, Style::compact), write(sample));
}

TEST(WriterStyles, prettyIndentsByTwoSpaces)
{
    // Empty containers stay on one line even when nested, a colon is followed by one space, and no
    // newline ends the text.
    const QByteArray expected = "{\n"
                                "  \"list\": [\n"
                                "    1,\n"
                                "    [],\n"
                                "    {}\n"
                                "  ],\n"
                                "  \"name\": \"a b\\nc\",\n"
                                "  \"nested\": {\n"
                                "    \"x\": null\n"
                                "  }\n"
                                "}";
    EXPECT_EQ(write(sample, Style::pretty), expected);
    EXPECT_EQ(write(Value(Array {}), Style::pretty), "[]");
    EXPECT_EQ(write(Value(7), Style::pretty), "7");
}

struct RoundTrip {
    const char* name;
    Value value;
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class WriterRoundTrip : public ::testing::TestWithParam<RoundTrip> { };

TEST_P(WriterRoundTrip, readsBackEqualInBothStyles)
{
    const RoundTrip& c = GetParam();
    // Equality includes the kind, so 2.0 must come back as a double and not as the integer 2.
    EXPECT_EQ(parse(write(c.value, Style::compact)), c.value);
    EXPECT_EQ(parse(write(c.value, Style::pretty)), c.value);
}

// 9007199254740993 is 2^53 + 1, which no double can hold; a path through double would bring it
// back as a neighbouring number and fail the comparison.
INSTANTIATE_TEST_SUITE_P(Values, WriterRoundTrip,
    ::testing::Values(RoundTrip { "null", Value() }, RoundTrip { "wholeDoubleStaysDouble", Value(2.0) },
        RoundTrip { "hugeDouble", Value(1e300) },
        RoundTrip { "integerBeyondDoublePrecision", Value(qint64(9007199254740993)) },
        RoundTrip { "integerMinimum", Value(std::numeric_limits<qint64>::min()) },
        RoundTrip { "everyControlCharacter", Value([] {
                       QString all;
                       // Covers U+0000 to U+001F, the 32 characters JSON forbids unescaped in a
                       // string.
                       for (char16_t c = 0; c < 0x20; ++c)
                           all += QChar(c);
                       return all;
                   }()) },
        RoundTrip { "unicode", Value(text(u"é\u2028😀/\\\"")) },
        RoundTrip { "unicodeKeys", Value(Object { { text(u"😀"), Value(1) }, { text(u"\uff01"), Value(2) } }) },
        RoundTrip { "sample", sample }),
    [](const auto& info) { return std::string(info.param.name); });

// The shortest form must still read back to the very same double; compare over
// many bit patterns against the value itself.
TEST(WriterRoundTrip, everyFiniteDoubleReadsBackExactly)
{
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    int checked = 0;
    while (checked < 20000) {
        // Taking random bits as a double spreads the samples over all exponents and both signs,
        // where a uniform range would hardly touch very small values. Infinities and NaN are
        // skipped because they are written as null, and they do not count towards the 20000.
        const double d = std::bit_cast<double>(random());
        if (!std::isfinite(d))
            continue;
        ++checked;
        const QByteArray json = write(Value(d));
        const Value read = parse(json);
        ASSERT_TRUE(read.isReal()) << json.toStdString();
        // Comparing bits also tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::bit_cast<quint64>(*read.toDouble()), std::bit_cast<quint64>(d)) << json.toStdString();
    }
}

TEST(WriterRoundTrip, canonicalTextIsWrittenBackByteForByte)
{
    // The text already has the writer's form: sorted keys, no whitespace, an escaped slash, raw
    // UTF-8 and a two-digit exponent in 1e-07. Any other spelling of the same values would be
    // normalized and differ.
    const QByteArray canonical
        = "{\"a\":[1,-2.5,1e-07,\"\\u001f\\/\xc3\xa9\"],\"b\":{\"\":null},\"c\":true,\"d\":9223372036854775807}";
    EXPECT_EQ(write(parse(canonical)), canonical);
}

} // namespace
