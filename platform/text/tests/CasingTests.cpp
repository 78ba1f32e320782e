/*
 * Checks lowercased and uppercased against exact expected strings, through a table of named cases
 * run by one parameterised test, plus a separate test for ill-formed UTF-16.
 */
#include "platform/text/Casing.hpp"

#include "platform/text/tests/Printers.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform::text {
namespace {

struct CasingCase {
    const char* name;
    QString text;
    QString lower;
    QString upper;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // its raw bytes.
    friend void PrintTo(const CasingCase& c, std::ostream* out) { *out << c.name; }
};

class Casing : public ::testing::TestWithParam<CasingCase> { };

TEST_P(Casing, mapsWithTheRootLocalesFullMappings)
{
    const auto& c = GetParam();
    EXPECT_EQ(lowercased(c.text), c.lower);
    EXPECT_EQ(uppercased(c.text), c.upper);
}

// Several cases change length or depend on context: "Straße" grows from 6 to 7 units, and the last
// sigma of "ΟΔΟΣ" becomes ς. The lambda turns each name into a test name, so names must be unique,
// with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Texts, Casing,
    ::testing::Values(CasingCase { "ascii", QStringLiteral("So So"), QStringLiteral("so so"), QStringLiteral("SO SO") },
        CasingCase { "sharp_s_grows", QStringLiteral("Straße"), QStringLiteral("straße"), QStringLiteral("STRASSE") },
        // The root locale: no Turkish dotless i, and capital dotted I keeps its dot as a mark.
        CasingCase { "dotted_capital_i", QStringLiteral("İi"), QStringLiteral("i\u0307i"), QStringLiteral("İI") },
        CasingCase { "final_sigma", QStringLiteral("ΟΔΟΣ"), QStringLiteral("οδος"), QStringLiteral("ΟΔΟΣ") },
        CasingCase { "cyrillic", QStringLiteral("Эм"), QStringLiteral("эм"), QStringLiteral("ЭМ") },
        CasingCase { "ligature_fi", QStringLiteral("ﬁ"), QStringLiteral("ﬁ"), QStringLiteral("FI") },
        CasingCase { "empty", QString(), QString(), QString() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Casing, passesLoneSurrogatesThrough)
{
    QString text = QStringLiteral("A");
    text.append(QChar(0xD800));
    QString lower = QStringLiteral("a");
    lower.append(QChar(0xD800));
    EXPECT_EQ(lowercased(text), lower);
}

} // namespace
} // namespace veltrin::platform::text
