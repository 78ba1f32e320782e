/*
 * Checks the JSON reader from the outside, through parse and parseMembers alone. Two tables drive
 * most of it: one pairs a text with the value it must give, the other pairs a faulty text with the
 * byte offset its error must report. Single tests then cover cut-off texts, very deep nesting and
 * the member list with its duplicates. The nesting tests do their work inside a helper that
 * provides a large stack.
 */
#include "platform/json/Reader.hpp"
#include "platform/json/tests/ValuePrinter.hpp"
#include "tests/support/LargeStack.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

using namespace veltrin::platform::json;

namespace {

// Reads up to the first zero unit, so a string that holds U+0000 can't be built with it; the
// escapedNul row passes an explicit length instead.
QString text(const char16_t* utf16)
{
    return QString::fromUtf16(utf16);
}

struct ReadCase {
    const char* name;
    QByteArray json;
    Value expected;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderReads : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ReaderReads, valueWithItsKind)
{
    const ReadCase& c = GetParam();
    const Value read = parse(c.json);
    // Checked on its own so that a failure tells a wrong kind, such as 1.0 read as the integer 1,
    // from a wrong value of the right kind.
    EXPECT_EQ(read.kind(), c.expected.kind());
    EXPECT_EQ(read, c.expected);
}

// The integer rows sit on both sides of the signed 64-bit limits: 9223372036854775807 stays an
// integer, while one more reads as the double 2^63. 9007199254740993 is 2^53 + 1, which no double
// holds, so a detour through double would show. The literal is split between \xbf and a because
// the hex escape would otherwise take the a as a further digit. The lambda makes the row's name
// part of the test's name, so names must be unique within the suite and fit an identifier.
INSTANTIATE_TEST_SUITE_P(Values, ReaderReads,
    ::testing::Values(ReadCase { "null", "null", Value() },
        ReadCase { "trueInWhitespace", " \t\r\ntrue\n", Value(true) }, ReadCase { "false", "false", Value(false) },
        ReadCase { "zero", "0", Value(0) }, ReadCase { "negativeZeroIsInteger", "-0", Value(0) },
        ReadCase { "int64Maximum", "9223372036854775807", Value(std::numeric_limits<qint64>::max()) },
        ReadCase { "int64Minimum", "-9223372036854775808", Value(std::numeric_limits<qint64>::min()) },
        ReadCase { "beyondDoublePrecision", "9007199254740993", Value(qint64(9007199254740993)) },
        ReadCase { "justAboveInt64IsDouble", "9223372036854775808", Value(9223372036854775808.0) },
        ReadCase { "justBelowInt64IsDouble", "-9223372036854775809", Value(-9223372036854775808.0) },
        ReadCase { "beyondUint64IsDouble", "18446744073709551616", Value(18446744073709551616.0) },
        ReadCase { "manyDigitsIsDouble", "123456789012345678901234567890", Value(1.2345678901234568e29) },
        ReadCase { "fraction", "1.5", Value(1.5) }, ReadCase { "wholeWithFractionStaysDouble", "1.0", Value(1.0) },
        ReadCase { "exponentIsDouble", "1e2", Value(100.0) },
        ReadCase { "negativeExponent", "-2.5E-3", Value(-0.0025) },
        ReadCase { "smallestSubnormal", "5e-324", Value(5e-324) },
        ReadCase { "exponentOf31Digits", "[1e0000000000000000000000000000001]", Value(Array { 10.0 }) },
        ReadCase { "longNegativeExponent", "-25E-00000000000000000000000000001", Value(-2.5) },
        ReadCase { "byteOrderMarkStartingAString",
            "[\"\xef\xbb\xbf\xef\xbb\xbf"
            "a\"]",
            Value(Array { Value(QString(2, QChar(0xFEFF)) + u'a') }) },
        ReadCase { "byteOrderMarkStartingAKey", "{\"\xef\xbb\xbfk\":1}",
            Value(Object { { QChar(0xFEFF) + QStringLiteral("k"), Value(1) } }) },
        ReadCase { "string", "\"text\"", Value(QStringLiteral("text")) },
        ReadCase { "escapes", R"("\"\\\/\b\f\n\r\t")", Value(QStringLiteral("\"\\/\b\f\n\r\t")) },
        ReadCase { "unicodeEscapes", R"("\u00e9\u2028\ud83d\ude00")", Value(text(u"é\u2028😀")) },
        ReadCase { "escapedNul", R"("a\u0000b")", Value(QStringView(u"a\0b", 3).toString()) },
        ReadCase { "rawUtf8", "\"\xc3\xa9\xf0\x9f\x98\x80\"", Value(text(u"é😀")) },
        ReadCase { "emptyArray", "[]", Value(Array {}) }, ReadCase { "emptyObject", "{ }", Value(Object {}) },
        ReadCase { "nested", R"({"a":[1,2.5,{"b":null}],"c":"d"})",
            Value(Object {
                { QStringLiteral("a"), Value(Array { 1, 2.5, Value(Object { { QStringLiteral("b"), Value() } }) }) },
                { QStringLiteral("c"), Value(QStringLiteral("d")) } }) },
        ReadCase { "escapedKey", R"({"\u00e9":true})", Value(Object { { text(u"é"), Value(true) } }) },
        ReadCase { "duplicateKeyKeepsLast", R"({"a":1,"b":2,"a":3})",
            Value(Object { { QStringLiteral("a"), Value(3) }, { QStringLiteral("b"), Value(2) } }) }),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers of more than 19 significant digits, the ones simdjson's own reading
// may get wrong; each reads as the double nearest to it, which the compiler's
// reading of the same digits gives.
INSTANTIATE_TEST_SUITE_P(LongNumbers, ReaderReads,
    ::testing::Values(ReadCase { "twentyDigitFraction", "[0.95000000000000000000]", Value(Array { 0.95 }) },
        ReadCase { "twentyDigitFractionNegative", "[-0.95000000000000000000]", Value(Array { -0.95 }) },
        ReadCase { "twentyNineDigitFraction", "[0.12345678901234567890123456789]",
            Value(Array { 0.12345678901234567890123456789 }) },
        ReadCase { "twentyNineDigitFractionNegative", "[-0.12345678901234567890123456789]",
            Value(Array { -0.12345678901234567890123456789 }) },
        ReadCase {
            "inAnObject", R"({"a":0.30000000000000000000001})", Value(Object { { QStringLiteral("a"), Value(0.3) } }) },
        ReadCase { "inAnObjectNegative", R"({"a":-0.30000000000000000000001})",
            Value(Object { { QStringLiteral("a"), Value(-0.3) } }) },
        ReadCase { "withExponent", "0.95000000000000000000e2", Value(95.0) },
        ReadCase {
            "withNegativeExponent", "-0.12345678901234567890123456789E-5", Value(-0.12345678901234567890123456789E-5) },
        ReadCase { "withPositiveExponent", "0.30000000000000000000001e+1", Value(3.0) },
        ReadCase {
            "afterLeadingZeros", "0.00000000001234567890123456789012", Value(0.00000000001234567890123456789012) },
        ReadCase { "afterLeadingZerosNegativeExponent", "-0.00000000001234567890123456789012e-300",
            Value(-0.00000000001234567890123456789012e-300) },
        ReadCase { "wholeMantissaWithExponent", "95000000000000000000e-20", Value(0.95) },
        ReadCase { "wholeAndFraction", "12345678901234567890.5", Value(12345678901234567890.5) },
        ReadCase { "twentyDigitWholeIsDouble", "-10000000000000000000", Value(-1e19) },
        ReadCase { "nineteenDigitFraction", "0.1234567890123456789", Value(0.1234567890123456789) },
        ReadCase { "manyZerosOneDigit", "0.00000000000000000000000000001", Value(1e-29) }),
    [](const auto& info) { return std::string(info.param.name); });

struct Malformed {
    const char* name;
    // A plain literal converts up to its first zero byte; a text that contains one needs an
    // explicit length, as in nulAfterValue.
    QByteArray json;
    qsizetype offset;
};

void PrintTo(const Malformed& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderRejects : public ::testing::TestWithParam<Malformed> { };

TEST_P(ReaderRejects, withTheOffsetOfTheFault)
{
    const Malformed& c = GetParam();
    // The error's offset and message are examined, which EXPECT_THROW alone would not allow. An
    // exception of another type isn't caught here, and GoogleTest reports it as a failure.
    try {
        const Value read = parse(c.json);
        ADD_FAILURE() << "read as kind " << int(read.kind());
    } catch (const ParseError& error) {
        EXPECT_EQ(error.offset(), c.offset) << error.what();
        // The message must name the same offset as the accessor: for "[1,]" it has to contain "at
        // byte 3".
        EXPECT_NE(std::string(error.what()).find("at byte " + std::to_string(c.offset)), std::string::npos)
            << error.what();
    }
}

// The expected offsets follow a pattern. A bad number or literal is reported at its first byte, so
// [0,1e400] gives 3 and falsey gives 0. A bad escape or a missing closing quote is reported at the
// string's opening quote, so ["ok","abc] gives 6. A raw control character or invalid UTF-8 is
// reported at the byte itself or the start of its sequence. A structural fault is reported at the
// unexpected byte, or at the end of the text when something is lacking there, so [1,2 gives 4.
INSTANTIATE_TEST_SUITE_P(Texts, ReaderRejects,
    ::testing::Values(Malformed { "empty", "", 0 }, Malformed { "onlyWhitespace", "  \n", 3 },
        Malformed { "strayClosingBracket", " ]", 1 }, Malformed { "openArray", "[", 1 },
        Malformed { "openObject", "{", 1 }, Malformed { "truncatedArray", "[1,2", 4 },
        Malformed { "truncatedAfterColon", R"({"a":)", 5 }, Malformed { "innerArrayOpen", "[1,[2,3]", 8 },
        Malformed { "trailingComma", "[1,]", 3 }, Malformed { "trailingCommaInObject", R"({"a":1,})", 7 },
        Malformed { "missingComma", "[true false]", 6 }, Malformed { "missingColon", R"({"a" 1})", 5 },
        Malformed { "missingValue", R"({"a"})", 4 }, Malformed { "keyNotString", "{1:2}", 1 },
        Malformed { "singleQuotes", "['a']", 1 }, Malformed { "secondValue", "1 2", 2 },
        Malformed { "valuesSeparatedByComma", "1,2", 1 }, Malformed { "garbageAfterArray", "[1] x", 4 },
        Malformed { "extraClosingBracket", "[1]]", 3 }, Malformed { "secondObject", R"({"a":1}{)", 7 },
        Malformed { "nulAfterValue", QByteArray("[1]\0", 4), 3 }, Malformed { "truncatedTrue", "tru", 0 },
        Malformed { "longerFalse", "falsey", 0 }, Malformed { "longerTrueInArray", "[truex]", 1 },
        Malformed { "truncatedNull", "[null,nul]", 6 }, Malformed { "nan", "NaN", 0 },
        Malformed { "leadingZero", "01", 0 }, Malformed { "leadingPlus", "+1", 0 }, Malformed { "leadingDot", ".5", 0 },
        Malformed { "dotWithoutDigits", "1.", 0 }, Malformed { "exponentWithoutDigits", "[1.5e]", 1 },
        Malformed { "minusAlone", "[-]", 1 }, Malformed { "letterInNumber", "[1x]", 1 },
        Malformed { "doubleOverflow", "[0,1e400]", 3 },
        Malformed { "longFractionOverflow", "[0,0.12345678901234567890123e400]", 3 },
        Malformed { "letterAfterLongFraction", "[0.12345678901234567890123x]", 1 },
        Malformed { "leadingZeroBeforeLongFraction", "[00.12345678901234567890123]", 1 },
        Malformed { "longFractionWithoutExponentDigits", "[0.12345678901234567890123e]", 1 },
        Malformed { "longExponentOverflow", "[0,1e00000000000000000000000000000400]", 3 },
        Malformed { "longExponentWithoutMantissaDigits", "[0,-e00000000000000000000000000000001]", 3 },
        Malformed { "unterminatedString", R"(["ok","abc])", 6 },
        Malformed { "controlCharacterInString",
            "\"a\x01"
            "b\"",
            2 },
        Malformed { "unknownEscape", R"({"ok":"\x"})", 6 }, Malformed { "shortUnicodeEscape", R"("\u12")", 0 },
        Malformed { "escapedLoneHighSurrogate", R"(["a","\ud800"])", 5 },
        Malformed { "escapedLoneLowSurrogateInKey", R"({"\udc00":1})", 1 },
        Malformed { "invalidByte", "[\"\xff\"]", 2 }, Malformed { "truncatedSequence", "\"ab\xc3\"", 3 },
        Malformed { "overlongSlash", "\"\xc0\xaf\"", 1 }, Malformed { "encodedSurrogate", "\"x\xed\xa0\x80\"", 2 },
        Malformed { "beyondU10FFFF", "\"\xf4\x90\x80\x80\"", 1 },
        Malformed { "invalidUtf8OutsideString", "[1]\xfe", 3 }),
    [](const auto& info) { return std::string(info.param.name); });

// Every proper prefix of a document fails, whatever byte it stops at.
TEST(ReaderTruncation, everyPrefixIsAnError)
{
    // The enclosing object is what makes every prefix incomplete; a bare number would not do, as 1
    // is a valid prefix of 12. The escaped quote and the two-byte é make some cuts fall inside an
    // escape and inside a UTF-8 sequence.
    const QByteArray document = R"({"events":[{"time":-12,"tags":["a\"b",1.5e3,true,null]}],"n":"é"})";
    // If the whole document failed too, the failures below would prove nothing, so the test stops
    // here.
    ASSERT_NO_THROW((void)parse(document));
    for (qsizetype length = 0; length < document.size(); ++length)
        EXPECT_THROW((void)parse(document.first(length)), ParseError) << document.first(length).toStdString();
}

QByteArray nested(int depth)
{
    // A depth of 3 gives [[[]]], with the innermost array empty.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Both run on a large stack: under AddressSanitizer each level costs about 8 KiB.
TEST(ReaderDepth, acceptsUpTo1024Levels)
{
    // Parsing, walking and destroying the value all happen inside the lambda, because the
    // destructor recurses once per level as well.
    veltrin::testing::onLargeStack([] {
        Value read = parse(nested(1024));
        int depth = 0;
        // Steps into the first element as long as there is one; three levels would count 2, since
        // the innermost array ends the walk uncounted.
        for (const Value* level = &read; level->array() != nullptr && !level->array()->empty();
             level = &level->array()->front())
            ++depth;
        EXPECT_EQ(depth, 1023); // the innermost array is empty
    });
}

TEST(ReaderDepth, deeperNestingFailsWithoutExhaustingTheStack)
{
    veltrin::testing::onLargeStack([] {
        try {
            (void)parse(nested(1025));
            ADD_FAILURE() << "1025 levels were read";
        } catch (const ParseError& error) {
            // Each level is one byte, so the 1025th bracket, the first one too many, stands at
            // offset 1024.
            EXPECT_EQ(error.offset(), 1024);
        }
        // These texts are never closed, so they are errors at any depth; what matters is that they
        // end in a ParseError and not in a stack overflow. The second brace is also wrong by
        // itself, since a key has to follow the first.
        EXPECT_THROW((void)parse(QByteArray(1'000'000, '[')), ParseError);
        EXPECT_THROW((void)parse(QByteArray(1'000'000, '{')), ParseError);
    });
}

} // namespace

namespace {

TEST(ReaderMembers, comeInDocumentOrderWithEveryDuplicate)
{
    // The key b is written on both sides of a, so sorting or merging the outer members would
    // change the result. The inner object is an ordinary value: its z keeps just 3, and its keys
    // are sorted.
    const Members members = parseMembers(R"( {"b": 1, "a": {"z": 1, "y": 2, "z": 3}, "b": "two", "": null} )");
    const Members expected = {
        { QStringLiteral("b"), Value(qint64(1)) },
        { QStringLiteral("a"),
            Value(Object { { QStringLiteral("y"), Value(qint64(2)) }, { QStringLiteral("z"), Value(qint64(3)) } }) },
        { QStringLiteral("b"), Value(QStringLiteral("two")) },
        { QString(), Value(Null {}) },
    };
    EXPECT_EQ(members, expected);
    EXPECT_TRUE(parseMembers("{}").empty());
}

TEST(ReaderMembers, needOneWellFormedObject)
{
    // The texts cover whole values that aren't objects, no value at all, and objects with a fault
    // in or after them.
    for (const QByteArray& json : { QByteArray("[]"), QByteArray("\"a\""), QByteArray("1"), QByteArray(""),
             QByteArray("{\"a\": 1} {}"), QByteArray("{\"a\": 1,}"), QByteArray("{\"a\" 1}") })
        EXPECT_THROW((void)parseMembers(json), ParseError) << json.toStdString();
    const QByteArray document = R"({"1": "a", "2": ["b", {"c": 3}]})";
    // Members read before the cut must not come back: a prefix that ends after "a", already holds
    // a complete first pair, yet has to throw.
    for (qsizetype length = 0; length < document.size(); ++length)
        EXPECT_THROW((void)parseMembers(document.first(length)), ParseError) << document.first(length).toStdString();
}

} // namespace
