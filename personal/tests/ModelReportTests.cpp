// The report's headline number and its copy of the service's report, and the
// stored raw values of the audio choice.

#include "personal/AudioChoice.hpp"
#include "personal/ModelReport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace veltrin;

namespace {

// One row of the table: two error rates and what the report must make of them. The name labels the
// test case and its failure output.
struct FewerCase {
    const char* name;
    double baseWer;
    double wer;
    int fewer;
    bool improved;
};

void PrintTo(const FewerCase& c, std::ostream* os)
{
    *os << c.name;
}

class Fewer : public testing::TestWithParam<FewerCase> { };

TEST_P(Fewer, CountsTheAvoidedErrorsInPercent)
{
    // Only the two rates matter to fewer() and improved(), so the examples and words stay empty.
    const ModelReport report { GetParam().baseWer, GetParam().wer, {}, {} };
    EXPECT_EQ(report.fewer(), GetParam().fewer);
    // Throughout the table improved is true just where the rounded percentage is above zero, so a
    // gain that rounds to 0 is no improvement.
    EXPECT_EQ(report.improved(), GetParam().improved);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The value is 100 × (base − rate) / base, rounded. 0.5 and 0.4375 give exactly 12.5, so 13, and
// both are exact in binary, so the tie is real; 0.08 and 0.0798 give 0.25, so 0. A base that isn't
// positive, a value that isn't finite or a result too large for an int gives 0. The last row, 100
// × 21474836 = 2147483600, still fits below 2147483647.
INSTANTIATE_TEST_SUITE_P(Report, Fewer,
    testing::Values(FewerCase { "half", 0.2, 0.1, 50, true }, FewerCase { "same", 0.1, 0.1, 0, false },
        FewerCase { "worse", 0.1, 0.12, -20, false }, FewerCase { "quarterRoundsDown", 0.08, 0.0798, 0, false },
        FewerCase { "halfRoundsAwayFromZero", 0.5, 0.4375, 13, true },
        FewerCase { "negativeHalfRoundsAwayFromZero", 0.5, 0.5625, -13, false },
        FewerCase { "perfect", 0.2, 0, 100, true }, FewerCase { "zeroBase", 0, 0.1, 0, false },
        FewerCase { "negativeBase", -0.1, 0.05, 0, false }, FewerCase { "notANumberBase", nan, 0.1, 0, false },
        FewerCase { "notANumberRate", 0.1, nan, 0, false }, FewerCase { "infiniteRate", 0.1, infinity, 0, false },
        FewerCase { "infiniteBase", infinity, 0.1, 0, false },
        FewerCase { "tinyBaseBeyond32Bits", 1e-300, 1, 0, false },
        FewerCase { "justInside32Bits", 1, -21474835.0, 2147483600, true }),
    [](const testing::TestParamInfo<FewerCase>& info) { return std::string(info.param.name); });

TEST(Report, CopiesEveryExampleAndWordInTheServicesOrder)
{
    using Schema = Components::Schemas::ModelReport;
    // The service sends five numbers and the copy keeps the second and third. The correction at 7
    // to 11, "cats", deliberately stands before the one at 0 to 1, "I", so a copy that sorted them
    // would fail.
    const Schema service { 3, 0.12, 0.08, 4.5, 0.5,
        { { QStringLiteral("I like cats"), { { 7, 11, QStringLiteral("hats") }, { 0, 1, QStringLiteral("We") } } },
            { QStringLiteral("no change"), {} } },
        { { QStringLiteral("kubernetes"), QStringLiteral("Kubernetes"), 12 },
            { QStringLiteral("jira"), QStringLiteral("Jira"), 3 } } };

    const ModelReport expected { 0.12, 0.08,
        { { QStringLiteral("I like cats"), { { 7, 11, QStringLiteral("hats") }, { 0, 1, QStringLiteral("We") } } },
            { QStringLiteral("no change"), {} } },
        { { QStringLiteral("kubernetes"), QStringLiteral("Kubernetes"), 12 },
            { QStringLiteral("jira"), QStringLiteral("Jira"), 3 } } };
    EXPECT_EQ(ModelReport::from(service), expected);
}

TEST(Report, AnEmptyReportIsValid)
{
    const ModelReport report = ModelReport::from({ 1, 0.1, 0.05, 0, 0, {}, {} });
    EXPECT_TRUE(report.examples.empty());
    EXPECT_TRUE(report.vocabulary.empty());
    // Empty lists don't affect the headline: (0.1 − 0.05) / 0.1 is 50 percent.
    EXPECT_EQ(report.fewer(), 50);
}

TEST(AudioChoiceRawValues, OnlyTheStoredTextsLetterForLetter)
{
    // The enumerator and its stored text differ here: _public is written as "Default". Changing
    // either text would leave choices already stored unreadable.
    EXPECT_EQ(AudioChoice(AudioChoice::_public).rawValue(), QStringLiteral("Default"));
    EXPECT_EQ(AudioChoice(AudioChoice::personal).rawValue(), QStringLiteral("Personal"));
    EXPECT_EQ(AudioChoice::from(QStringLiteral("Default")), AudioChoice::_public);
    EXPECT_EQ(AudioChoice::from(QStringLiteral("Personal")), AudioChoice::personal);
    // Near misses give nullopt, not a default: wrong case, the enumerator's own name, an empty
    // text and a trailing space.
    for (const char* other : { "personal", "default", "Public", "", "Personal " })
        EXPECT_EQ(AudioChoice::from(QString::fromLatin1(other)), std::nullopt) << other;
}

} // namespace
