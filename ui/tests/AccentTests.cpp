/*
 * Checks how an accent is read back from a defaults file and which colour each tested accent
 * resolves to. The storage test keeps one store under a temporary home and overwrites the same key
 * step by step, so its order matters: the first read needs the key to be unset.
 */
#include "platform/core/Defaults.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "ui/Accent.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

TEST(Accent, IsStoredByRawValueAndFallsBackToPink)
{
    testing::TemporaryHome home;
    platform::Defaults defaults(home.path() + QStringLiteral("/defaults.plist"));
    EXPECT_EQ(accent::stored(defaults), Accent::pink);
    for (const Accent value : accent::rawValues.allCases()) {
        ASSERT_TRUE(defaults.set(accent::key, accent::rawValues.rawValue(value)));
        EXPECT_EQ(accent::stored(defaults), value);
    }
    // Raw values are matched by case, so lower-case text names no accent.
    ASSERT_TRUE(defaults.set(accent::key, QStringLiteral("jade")));
    EXPECT_EQ(accent::stored(defaults), Accent::pink);
    // A number is no raw value either; it is not taken as an index.
    ASSERT_TRUE(defaults.set(accent::key, qint64(2)));
    EXPECT_EQ(accent::stored(defaults), Accent::pink);
    EXPECT_EQ(accent::rawValues.rawValue(Accent::purple), QStringLiteral("Purple"));
}

TEST(Accent, JadeIsItsOwnColourAndTheOthersAreNamedColours)
{
    EXPECT_EQ(accent::color(Accent::jade), QColor(0, 135, 90));
    EXPECT_EQ(accent::color(Accent::jade, true), QColor(0, 135, 90));
    EXPECT_EQ(accent::color(Accent::pink), QColor(255, 45, 85));
    EXPECT_EQ(accent::color(Accent::orange), QColor(255, 149, 0));
    EXPECT_EQ(accent::color(Accent::purple, true), QColor(191, 90, 242));
}

} // namespace
} // namespace veltrin
