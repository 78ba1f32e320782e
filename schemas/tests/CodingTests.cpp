/*
 * Checks the coding rules that the schemas share. Single values and arrays go through read(),
 * which parses JSON text, decodes it as T and turns a DecodingError into a Failure, so a test can
 * compare either outcome. Integers run as a table of named cases; other scalars, arrays, error
 * paths and the object reader and writer have tests of their own. Error texts are compared too, so
 * a change to their wording must be made here as well.
 */
#include "schemas/Coding.hpp"

#include "platform/json/Reader.hpp"
#include "platform/json/tests/ValuePrinter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <variant>

using namespace veltrin::Components::Schemas;
namespace json = veltrin::platform::json;

namespace {

// A type of its own, so that the variant keeps two distinct alternatives when T is QString; with a
// bare QString, std::get by type would not compile.
struct Failure {
    QString description;
};

// What reading gives: a value, or the description of the failure.
template <typename T> std::variant<T, Failure> read(const char* text)
{
    // An exception of another type is not caught here and fails the running test.
    try {
        return Coding<T>::decode(json::parse(text));
    } catch (const DecodingError& error) {
        return Failure { error.description() };
    }
}

// An empty result means that reading succeeded, so a comparison with an expected message then
// fails plainly instead of throwing from std::get.
template <typename T> QString failure(const char* text)
{
    const auto result = read<T>(text);
    return std::holds_alternative<Failure>(result) ? std::get<Failure>(result).description : QString();
}

struct IntegerCase {
    const char* name;
    const char* json;
    std::optional<qint64> expected; // empty: reading fails
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// IntegerCase.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntegerCoding : public ::testing::TestWithParam<IntegerCase> { };

TEST_P(IntegerCoding, acceptsWholeNumbersIn64Bits)
{
    const IntegerCase& c = GetParam();
    const auto result = read<qint64>(c.json);
    if (c.expected) {
        // ASSERT and not EXPECT, since std::get below would throw on the wrong alternative. The
        // streamed text is worked out only on failure, when a Failure is held.
        ASSERT_TRUE(std::holds_alternative<qint64>(result)) << std::get<Failure>(result).description.toStdString();
        EXPECT_EQ(std::get<qint64>(result), *c.expected);
    } else {
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << std::get<qint64>(result);
        // Only the start is compared, because the kind found differs between cases.
        EXPECT_TRUE(std::get<Failure>(result).description.startsWith(u"expected a 64-bit integer, found "))
            << std::get<Failure>(result).description.toStdString();
    }
}

// Notation does not matter as long as the number is whole: 3.0 reads as 3 and 1e3 as 1000. Numbers
// with a fraction part are accepted only up to 2^53 = 9007199254740992, beyond which neighbouring
// doubles lie at least 2 apart and no longer tell every integer from the next. Each name becomes
// part of a test name, so it must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Numbers, IntegerCoding,
    ::testing::Values(IntegerCase { "small", "3", 3 }, IntegerCase { "negative", "-42", -42 },
        IntegerCase { "maximum", "9223372036854775807", std::numeric_limits<qint64>::max() },
        IntegerCase { "minimum", "-9223372036854775808", std::numeric_limits<qint64>::min() },
        IntegerCase { "beyondMaximum", "9223372036854775808", std::nullopt },
        IntegerCase { "beyondMinimum", "-9223372036854775809", std::nullopt },
        IntegerCase { "fraction", "3.5", std::nullopt }, IntegerCase { "wholeWithFraction", "3.0", 3 },
        IntegerCase { "exponent", "1e3", 1000 }, IntegerCase { "negativeWhole", "-3600.0", -3600 },
        IntegerCase { "wholeAtTwoToThe53", "9007199254740992.0", 9007199254740992 },
        IntegerCase { "wholeBeyondTwoToThe53", "9007199254740994.0", std::nullopt },
        IntegerCase { "smallFraction", "1e-3", std::nullopt }, IntegerCase { "string", "\"3\"", std::nullopt },
        IntegerCase { "boolean", "true", std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScalarCoding, doubleAcceptsIntegers)
{
    EXPECT_EQ(std::get<double>(read<double>("2.5")), 2.5);
    EXPECT_EQ(std::get<double>(read<double>("-7")), -7.0);
    EXPECT_EQ(failure<double>("\"2.5\""), QStringLiteral("expected a number, found a string"));
    EXPECT_EQ(Coding<double>::encode(2.0), json::Value(2.0));
}

TEST(ScalarCoding, booleanAndStringKeepTheirKinds)
{
    EXPECT_EQ(std::get<bool>(read<bool>("false")), false);
    // No conversion between kinds: 0 does not stand for false.
    EXPECT_EQ(failure<bool>("0"), QStringLiteral("expected a boolean, found an integer"));
    EXPECT_EQ(std::get<QString>(read<QString>("\"\"")), QString());
    EXPECT_EQ(failure<QString>("[]"), QStringLiteral("expected a string, found an array"));
}

TEST(ArrayCoding, keepsOrderAndFailsWhole)
{
    EXPECT_EQ(std::get<std::vector<qint64>>(read<std::vector<qint64>>("[3,1,2]")), (std::vector<qint64> { 3, 1, 2 }));
    // One bad element fails the whole array, and the path gives its index from zero.
    EXPECT_EQ(
        failure<std::vector<qint64>>("[1,2,\"3\"]"), QStringLiteral("[2]: expected a 64-bit integer, found a string"));
    // Indices read from the outside in: second inner array, second element.
    EXPECT_EQ(failure<std::vector<std::vector<qint64>>>("[[],[1,null]]"),
        QStringLiteral("[1][1]: expected a 64-bit integer, found null"));
    EXPECT_EQ(failure<std::vector<qint64>>("{}"), QStringLiteral("expected an array, found an object"));
    EXPECT_EQ(Coding<std::vector<QString>>::encode({ QStringLiteral("b"), QStringLiteral("a") }),
        json::Value(json::Array { QStringLiteral("b"), QStringLiteral("a") }));
}

TEST(DecodingErrorPath, joinsKeysAndIndices)
{
    const DecodingError leaf(QStringLiteral("expected a 64-bit integer"));
    EXPECT_EQ(leaf.description(), QStringLiteral("expected a 64-bit integer"));
    // The path grows from the inside out, as an error does on its way up through nested values:
    // time, then [3], then events.
    const DecodingError nested = leaf.inMember(QStringLiteral("time")).inElement(3).inMember(QStringLiteral("events"));
    EXPECT_EQ(nested.path(), QStringLiteral("events[3].time"));
    EXPECT_EQ(nested.reason(), leaf.reason());
    EXPECT_STREQ(nested.what(), "events[3].time: expected a 64-bit integer");
    // Starts from the same leaf again, so the calls above must have returned new errors and left
    // it unchanged.
    EXPECT_EQ(leaf.inElement(0).inElement(2).inMember(QStringLiteral("m")).path(), QStringLiteral("m[2][0]"));
}

TEST(ObjectReading, requiredAndOptionalKeys)
{
    const json::Value value = json::parse(R"({"a":1,"n":null})");
    const ObjectReader object(value);
    EXPECT_EQ(object.required<qint64>(QStringLiteral("a")), 1);
    EXPECT_EQ(object.optional<qint64>(QStringLiteral("a")), 1);
    // For an optional key null and missing are alike; for a required one, below, they fail with
    // different reasons.
    EXPECT_EQ(object.optional<qint64>(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(object.optional<qint64>(QStringLiteral("missing")), std::nullopt);
    try {
        (void)object.required<qint64>(QStringLiteral("n"));
        ADD_FAILURE() << "null read as a required value";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("n: required value is null"));
    }
    try {
        (void)object.required<qint64>(QStringLiteral("missing"));
        ADD_FAILURE() << "a missing key read as a required value";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("missing: required value is missing"));
    }
    // Optional excuses an absent value, not one of the wrong kind.
    try {
        (void)object.optional<QString>(QStringLiteral("a"));
        ADD_FAILURE() << "an integer read as a string";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("a: expected a string, found an integer"));
    }
    // The reader rejects anything but an object when it is built, before a key is asked for.
    EXPECT_THROW(ObjectReader(json::Value(json::Array {})), DecodingError);
}

TEST(ObjectWriting, leavesAbsentOptionalsOut)
{
    // A required empty string is written, and so is an optional 0; only the unset optional leaves
    // no key behind.
    const json::Value written = ObjectWriter()
                                    .required(QStringLiteral("b"), QString())
                                    .optional(QStringLiteral("absent"), std::optional<qint64>())
                                    .optional(QStringLiteral("present"), std::optional<qint64>(0))
                                    .take();
    EXPECT_EQ(written,
        json::Value(json::Object {
            { QStringLiteral("b"), json::Value(QString()) }, { QStringLiteral("present"), json::Value(0) } }));
}

} // namespace
