#pragma once
// The crash and error reporter: the one place broken contracts are handed to
// (captureMessage). Messages carry no personal data: callers pass operation
// ids and error descriptions only, never tokens, addresses or user text.
//
// Contract
// - shared() is a reporter that drops every message unless a test or the
//   composition root has replaced it; start() leaves it so when no DSN is
//   configured (the Info key "VeltrinCrashReporterDSN", empty by default).
// - This build carries no client of a crash-reporting service: a configured
//   DSN is noted once in the diagnostic log and messages are still dropped.
// - captureMessage() may be called from any thread and never fails; replace
//   the shared reporter only while nobody calls it (start-up, between tests).

#include <QString>

#include <memory>

namespace veltrin::platform {

class CrashReporter {
public:
    virtual ~CrashReporter();

    virtual void captureMessage(const QString& text) = 0;

    // The Info key that holds the DSN.
    static constexpr QLatin1StringView dsnKey { "VeltrinCrashReporterDSN" };

    // Starts reporting for `dsn`; an empty DSN starts nothing. Answers whether
    // a reporter started.
    static bool start(const QString& dsn);

    [[nodiscard]] static CrashReporter& shared();
    // nullptr restores the reporter that drops everything.
    static void setShared(std::shared_ptr<CrashReporter> reporter);
};

} // namespace veltrin::platform
