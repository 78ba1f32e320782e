/*
 * Keeps a list of the accounts that have seen the introduction in Defaults, sorted and without
 * repeats. The tests write through PersonalIntroHistory and read the raw value back with stored(),
 * so they check the saved form as well as the answers. Copies over the same Defaults see each
 * other's records.
 */
#include "personal/PersonalIntroHistory.hpp"

#include "platform/core/Defaults.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrin;

namespace {

class IntroHistory : public ::testing::Test {
protected:
    QVariantList stored() const
    {
        return defaults.array(PersonalIntroHistory::key.toString()).value_or(QVariantList());
    }

    // Declared before defaults, whose file path is built from it.
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
};

TEST_F(IntroHistory, recordsEachAccountOnceSorted)
{
    PersonalIntroHistory history(defaults);
    EXPECT_FALSE(history.contains(u"u-2"_qs));
    history.record(u"u-2"_qs);
    history.record(u"u-1"_qs);
    history.record(u"u-2"_qs);
    EXPECT_EQ(stored(), (QVariantList { u"u-1"_qs, u"u-2"_qs }));
    EXPECT_TRUE(history.contains(u"u-2"_qs));
    EXPECT_TRUE(PersonalIntroHistory(defaults).contains(u"u-1"_qs));
}

TEST_F(IntroHistory, twoCopiesMergeWhatTheOtherWrote)
{
    PersonalIntroHistory first(defaults);
    PersonalIntroHistory second(defaults);
    first.record(u"u-b"_qs);
    second.record(u"u-a"_qs);
    EXPECT_EQ(stored(), (QVariantList { u"u-a"_qs, u"u-b"_qs }));
}

TEST_F(IntroHistory, aMalformedValueReadsAsNobodyAndIsReplaced)
{
    // One entry that isn't a string spoils the whole list: the valid "u-1" isn't recognised
    // either, and the next record starts afresh.
    defaults.set(PersonalIntroHistory::key.toString(), QVariantList { u"u-1"_qs, qint64(3) });
    PersonalIntroHistory history(defaults);
    EXPECT_FALSE(history.contains(u"u-1"_qs));
    history.record(u"u-2"_qs);
    EXPECT_EQ(stored(), (QVariantList { u"u-2"_qs }));
}

} // namespace
