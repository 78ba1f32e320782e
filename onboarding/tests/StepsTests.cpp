// The onboarding's step lists: what a returning user must see again for
// each set of granted permissions, the tutorial, the steps' telemetry names
// and the quick test's rows.

#include "onboarding/Onboarding.hpp"

#include "catalog/Catalog.hpp"
#include "platform/core/Defaults.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace veltrin {
namespace {

using Permission = platform::Permission;
using Step = Onboarding::Step;

// A case fixes both the answer and the questions that lead to it, so a wrong order of asking fails
// even where the returned steps are right.
struct MissingCase {
    const char* name;
    std::set<Permission> granted;
    // No value means there is nothing to show again, which the comparison keeps apart from an
    // empty list.
    std::optional<QList<Step>> missing;
    std::vector<Permission> asked; // in order, stopping at the first refused
};

class Missing : public ::testing::TestWithParam<MissingCase> { };

TEST_P(Missing, onlyThePermissionsStepAndOnlyWhileOneIsRefused)
{
    const auto& c = GetParam();
    std::vector<Permission> asked;
    // The callback records each question before answering it from the case's set. A permission
    // asked twice, or asked after a refusal, would lengthen `asked` and fail the second check.
    const auto missing = Onboarding::missing([&](Permission p) {
        asked.push_back(p);
        return c.granted.contains(p);
    });
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(asked, c.asked);
}

const QList<Step> permissionsOnly { Step::permissions };

// In "noMicrophone" the camera is granted and the microphone refused, so two questions are
// expected and accessibility is not asked about, although it is granted.
INSTANTIATE_TEST_SUITE_P(Onboarding, Missing,
    ::testing::Values(
        MissingCase { "allGranted", { Permission::camera, Permission::microphone, Permission::accessibility },
            std::nullopt, { Permission::camera, Permission::microphone, Permission::accessibility } },
        MissingCase { "noCamera", { Permission::microphone, Permission::accessibility }, permissionsOnly,
            { Permission::camera } },
        MissingCase { "noMicrophone", { Permission::camera, Permission::accessibility }, permissionsOnly,
            { Permission::camera, Permission::microphone } },
        MissingCase { "noAccessibility", { Permission::camera, Permission::microphone }, permissionsOnly,
            { Permission::camera, Permission::microphone, Permission::accessibility } },
        MissingCase { "none", {}, permissionsOnly, { Permission::camera } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Onboarding, theTutorialIsEveryStepButWelcomeInOrderAndEachStepIsNamedForTelemetry)
{
    EXPECT_EQ(Onboarding::tutorial(),
        (QList<Step> { Step::features, Step::languages, Step::permissions, Step::packing, Step::speaking }));
    // One joined string compares order, number and spelling together, so a step added to
    // `allSteps` fails here until its name is listed.
    QStringList names;
    for (const Step step : Onboarding::allSteps)
        names << Onboarding::name(step);
    EXPECT_EQ(names.join(u','), QStringLiteral("welcome,features,languages,permissions,packing,speaking"));
}

TEST(Onboarding, theSilentTrialIsAlwaysEnglish)
{
    // Declared first and so destroyed last: the directory outlives the defaults kept in it and the
    // catalog built on them.
    const QTemporaryDir home;
    platform::Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    const Catalog catalog(defaults);
    const QString de = SpokenLanguage::stored({ SpokenLanguage(QStringLiteral("de")) });
    const auto german = Onboarding::trials(catalog, de);
    ASSERT_EQ(german.size(), 2);
    EXPECT_EQ(german[0].phrase, QStringLiteral("alles funktioniert"));
    EXPECT_EQ(german[1].phrase, SpokenLanguage::english().phrase());
    // If the two phrases were equal, the checks above could not tell the German trial from the
    // English one.
    EXPECT_NE(german[0].phrase, german[1].phrase);
    EXPECT_EQ(german[1].badge, QStringLiteral("English only"));
    EXPECT_FALSE(german[0].badge);
    // With no stored language the first trial falls back to the English phrase too.
    EXPECT_EQ(Onboarding::trials(catalog, std::nullopt)[0].phrase, SpokenLanguage::english().phrase());
}

} // namespace
} // namespace veltrin
