/*
 * Keeps one process-wide reporter behind a mutex: it starts as one that drops messages,
 * setShared() swaps it and shared() hands it out. start() leaves it alone and answers false on
 * both paths.
 */
#include "platform/crash/CrashReporter.hpp"

#include "platform/core/Log.hpp"

#include <mutex>

namespace veltrin::platform {
namespace {

class Silent final : public CrashReporter {
public:
    void captureMessage(const QString&) override { }
};

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CrashReporter>& current()
{
    static std::shared_ptr<CrashReporter> reporter = std::make_shared<Silent>();
    return reporter;
}

} // namespace

CrashReporter::~CrashReporter() = default;

bool CrashReporter::start(const QString& dsn)
{
    if (dsn.isEmpty())
        return false;
    Log(QStringLiteral("crash"))
        .notice(QStringLiteral("a crash reporter is configured, but this build has no client for it"));
    return false;
}

CrashReporter& CrashReporter::shared()
{
    const std::lock_guard lock(sharedMutex());
    // The lock ends with this call and the reference owns nothing, so a swap must not overlap with
    // its use.
    return *current();
}

void CrashReporter::setShared(std::shared_ptr<CrashReporter> reporter)
{
    const std::lock_guard lock(sharedMutex());
    // The pointer is thus never null, and shared() can dereference it unchecked.
    current() = reporter ? std::move(reporter) : std::make_shared<Silent>();
}

} // namespace veltrin::platform
