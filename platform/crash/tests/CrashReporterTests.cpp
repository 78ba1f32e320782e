/*
 * Checks that start() answers false with and without a DSN, and that a replacement reporter
 * receives messages until nullptr brings back the dropping one.
 */
#include "platform/crash/CrashReporter.hpp"
#include "platform/crash/RecordingCrashReporter.hpp"

#include <gtest/gtest.h>

using namespace veltrin::platform;

TEST(CrashReporter, startsNothingWithoutADSNAndNothingWithoutAClient)
{
    EXPECT_FALSE(CrashReporter::start(QString()));
    EXPECT_FALSE(CrashReporter::start(QStringLiteral("https://key@reports.invalid/1")));
}

TEST(CrashReporter, theSharedReporterIsReplaceableAndRestored)
{
    auto recording = std::make_shared<RecordingCrashReporter>();
    CrashReporter::setShared(recording);
    CrashReporter::shared().captureMessage(QStringLiteral("API contract broken: x"));
    // The local pointer still owns the recording, so its messages can be read after the swap.
    CrashReporter::setShared(nullptr);
    CrashReporter::shared().captureMessage(QStringLiteral("dropped"));
    EXPECT_EQ(recording->messages(), QStringList { QStringLiteral("API contract broken: x") });
}
