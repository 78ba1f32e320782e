// Cases for check-test-main.sh, which runs this executable with filters and
// checks how it ends: on their own they pass, skip or fail on purpose.

#include <gtest/gtest.h>

namespace {

TEST(Passes, always)
{
    SUCCEED();
}

TEST(Skips, withAReason)
{
    GTEST_SKIP() << "the reason,\non two lines";
}

TEST(Skips, withoutAReason)
{
    GTEST_SKIP();
}

TEST(Fails, always)
{
    ADD_FAILURE() << "fails on purpose";
}

TEST(Fails, thenSkips)
{
    ADD_FAILURE() << "fails on purpose before it skips";
    GTEST_SKIP() << "a skip after a failure";
}

} // namespace
