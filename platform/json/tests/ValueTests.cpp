/*
 * Checks when two JSON values count as equal and what the typed accessors of Value answer. A table
 * of pairs runs through one parameterized test that compares both ways round; the access tests ask
 * a value for kinds it does not hold and expect an empty optional or a null pointer. Values in a
 * failed comparison are printed as JSON through ValuePrinter.hpp.
 */
#include "platform/json/Value.hpp"
#include "platform/json/tests/ValuePrinter.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace veltrin::platform::json;

namespace {

struct Pair {
    const char* name;
    Value left;
    Value right;
    bool equal;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name for the parameter.
void PrintTo(const Pair& c, std::ostream* os)
{
    *os << c.name;
}

class ValueEquality : public ::testing::TestWithParam<Pair> { };

TEST_P(ValueEquality, comparesKindAndContent)
{
    const Pair& c = GetParam();
    EXPECT_EQ(c.left == c.right, c.equal);
    // Swapping the operands catches a comparison that looks at the kind of one side only.
    EXPECT_EQ(c.right == c.left, c.equal);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueEquality,
    ::testing::Values(Pair { "integerIsNotTheEqualDouble", Value(1), Value(1.0), false },
        Pair { "intAndQint64AreOneKind", Value(7), Value(qint64(7)), true },
        Pair { "zeroIsNotFalse", Value(0), Value(false), false },
        Pair { "emptyStringIsNotNull", Value(QString()), Value(), false },
        Pair { "defaultIsNull", Value(), Value(Null {}), true },
        Pair { "emptyArrayIsNotEmptyObject", Value(Array {}), Value(Object {}), false },
        Pair { "arraysCompareInOrder", Value(Array { 1, 2 }), Value(Array { 2, 1 }), false },
        Pair { "nestedNullCounts", Value(Object { { QStringLiteral("a"), Value() } }), Value(Object {}), false },
        Pair { "equalNestedObjects",
            Value(Object { { QStringLiteral("a"), Value(Array { 1.5, QStringLiteral("x") }) } }),
            Value(Object { { QStringLiteral("a"), Value(Array { 1.5, QStringLiteral("x") }) } }), true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueAccess, readsOnlyItsOwnKind)
{
    const Value text(QStringLiteral("1"));
    EXPECT_EQ(text.kind(), Value::Kind::string);
    EXPECT_EQ(text.toString(), QStringLiteral("1"));
    EXPECT_FALSE(text.toInteger().has_value());
    EXPECT_FALSE(text.toDouble().has_value());
    EXPECT_FALSE(text.toBool().has_value());
    EXPECT_EQ(text.array(), nullptr);
    EXPECT_EQ(text.object(), nullptr);

    const Value real(2.5);
    EXPECT_FALSE(real.toInteger().has_value());
    EXPECT_EQ(real.toDouble(), 2.5);
}

TEST(ValueAccess, integerAlsoReadsAsDouble)
{
    // 2^53 is 9007199254740992, which a double holds exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(Value(qint64(1) << 53).toDouble(), 9007199254740992.0);
    EXPECT_TRUE(Value(3).isInteger());
}

TEST(ValueAccess, containersArePointedInto)
{
    const Value object(Object { { QStringLiteral("k"), Value(Array { true }) } });
    ASSERT_NE(object.object(), nullptr);
    const Array* inner = object.object()->at(QStringLiteral("k")).array();
    // ASSERT ends the test here, before a null pointer would be dereferenced below.
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->at(0).toBool(), true);
}

} // namespace
